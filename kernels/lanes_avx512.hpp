// Avx512, the lane type of eight doubles in one AVX-512 register: the operations of
// lanes_avx2.hpp, under the same names, as AVX-512F instructions (no later AVX-512 extension, so
// that every CPU with AVX-512F runs them), masks in the mask registers.
//
// As in lanes_avx2.hpp, every function carries its target attribute and is internal to its
// translation unit. The block kernels of the *_avx512.cpp files are also compiled with their own
// target flags (CMakeLists.txt), and the lane loops of the formulas use these functions through
// callers that carry the attribute. Nothing here runs unless the probe found AVX-512F and an
// operating system that saves its registers (probe.cpp).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "kernels/lanes.hpp"

#define QUORVANT_AVX512 __attribute__((target("avx512f,avx2,fma")))

namespace quorvant::kernels {

namespace {

struct Avx512 {
  static constexpr int kLanes = 8;
  static constexpr int kWidth = kLanes;  // the lanes of one register
  QUORVANT_LANE_REGISTER(D, __m512d, QUORVANT_AVX512);
  QUORVANT_LANE_REGISTER(I, __m512i, QUORVANT_AVX512);
  using Mask = __mmask8;

  QUORVANT_AVX512 static D splat(double v) { return _mm512_set1_pd(v); }
  QUORVANT_AVX512 static D constant(std::uint64_t bits) {
    return _mm512_castsi512_pd(_mm512_set1_epi64(static_cast<long long>(bits)));
  }
  QUORVANT_AVX512 static I isplat(std::int64_t v) { return _mm512_set1_epi64(v); }
  QUORVANT_AVX512 static D zero() { return _mm512_setzero_pd(); }

  QUORVANT_AVX512 static D add(D a, D b) { return _mm512_add_pd(a, b); }
  QUORVANT_AVX512 static D sub(D a, D b) { return _mm512_sub_pd(a, b); }
  QUORVANT_AVX512 static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
  QUORVANT_AVX512 static D fmadd(D a, D b, D c) { return _mm512_fmadd_pd(a, b, c); }
  QUORVANT_AVX512 static D fmsub(D a, D b, D c) { return _mm512_fmsub_pd(a, b, c); }
  QUORVANT_AVX512 static D div(D a, D b) { return _mm512_div_pd(a, b); }
  QUORVANT_AVX512 static D bit_and(D a, I b) {
    return _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(a), b));
  }
  QUORVANT_AVX512 static D flip_sign(D a) {
    return _mm512_castsi512_pd(
        _mm512_xor_si512(_mm512_castpd_si512(a), _mm512_set1_epi64(INT64_MIN)));
  }
  QUORVANT_AVX512 static D abs(D a) {
    return _mm512_castsi512_pd(
        _mm512_and_si512(_mm512_castpd_si512(a), _mm512_set1_epi64(INT64_MAX)));
  }
  // Quiet comparisons: a NaN raises no invalid flag.
  QUORVANT_AVX512 static Mask unordered(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_UNORD_Q); }
  QUORVANT_AVX512 static Mask greater_quiet(D a, D b) {
    return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ);
  }

  QUORVANT_AVX512 static I bits(D a) { return _mm512_castpd_si512(a); }
  QUORVANT_AVX512 static D from_bits(I a) { return _mm512_castsi512_pd(a); }
  QUORVANT_AVX512 static I iadd(I a, I b) { return _mm512_add_epi64(a, b); }
  QUORVANT_AVX512 static I isub(I a, I b) { return _mm512_sub_epi64(a, b); }
  QUORVANT_AVX512 static I iand(I a, I b) { return _mm512_and_si512(a, b); }
  QUORVANT_AVX512 static I ixor(I a, I b) { return _mm512_xor_si512(a, b); }
  // (Masked, every lane set, as the shuffles below.)
  template <int k>
  QUORVANT_AVX512 static I shift_right(I a) {
    return _mm512_mask_srli_epi64(a, 0xff, a, k);
  }
  template <int k>
  QUORVANT_AVX512 static I shift_left(I a) {
    return _mm512_mask_slli_epi64(a, 0xff, a, k);
  }

  QUORVANT_AVX512 static Mask greater(I a, I b) { return _mm512_cmpgt_epi64_mask(a, b); }
  QUORVANT_AVX512 static Mask equal(I a, I b) { return _mm512_cmpeq_epi64_mask(a, b); }
  QUORVANT_AVX512 static Mask below(I a, std::int64_t b) {
    return _mm512_cmplt_epu64_mask(a, _mm512_set1_epi64(b));
  }
  QUORVANT_AVX512 static Mask both(Mask a, Mask b) { return static_cast<Mask>(a & b); }
  QUORVANT_AVX512 static Mask either(Mask a, Mask b) { return static_cast<Mask>(a | b); }
  QUORVANT_AVX512 static Mask and_not(Mask a, Mask b) { return static_cast<Mask>(~a & b); }
  QUORVANT_AVX512 static int lanes(Mask m) { return m; }
  QUORVANT_AVX512 static Mask mask_of(int lanes) { return static_cast<Mask>(lanes); }
  QUORVANT_AVX512 static D keep(D x, Mask m) { return _mm512_maskz_mov_pd(m, x); }
  QUORVANT_AVX512 static D blend(Mask m, D otherwise, D where) {
    return _mm512_mask_blend_pd(m, otherwise, where);
  }

  QUORVANT_AVX512 static D load(const double* p) { return _mm512_loadu_pd(p); }
  QUORVANT_AVX512 static void store(double* p, D v) { _mm512_storeu_pd(p, v); }
  QUORVANT_AVX512 static I load_bits(const void* p) { return _mm512_loadu_si512(p); }
  QUORVANT_AVX512 static void store_bools(void* p, Mask m) {
    const __m512i ones = _mm512_maskz_set1_epi64(m, 1);
    _mm_storel_epi64(static_cast<__m128i*>(p),
                     _mm512_mask_cvtepi64_epi8(_mm_setzero_si128(), 0xff, ones));
  }
  // (Masked, every lane set, for the reason the shuffles below give.)
  QUORVANT_AVX512 static D from_int32s(I a) {
    const __m256i low = _mm512_mask_cvtepi64_epi32(_mm256_setzero_si256(), 0xff, a);
    return _mm512_mask_cvtepi32_pd(_mm512_setzero_pd(), 0xff, low);
  }

  struct Pair {
    D first, second;
  };
  struct Quad {
    D first, third, fourth;
  };

  // The shuffles of the table loads. (The masked forms, every lane set: GCC 12's unmasked ones
  // start from an undefined register, which its -Wuninitialized reports wherever they inline.)
  QUORVANT_AVX512 static D widen(__m256d low, __m256d high) {
    const __m512d zero = _mm512_setzero_pd();
    const __m512d a = _mm512_mask_insertf64x4(zero, 0xff, zero, low, 0);
    return _mm512_mask_insertf64x4(a, 0xff, a, high, 1);
  }
  // The 16-byte entries at a and b in one 32-byte register.
  QUORVANT_AVX512 static __m256d two(const double* a, const double* b) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(a)), _mm_loadu_pd(b), 1);
  }
  QUORVANT_AVX512 static D low(D a, D b) { return _mm512_mask_unpacklo_pd(a, 0xff, a, b); }
  QUORVANT_AVX512 static D high(D a, D b) { return _mm512_mask_unpackhi_pd(a, 0xff, a, b); }

  // For each lane, the pair table[2 i], table[2 i + 1] of its index i: one 16-byte load per lane.
  // Where this was measured, an AMD EPYC of family 1Ah, two gathers took 1.3 x as long in log's
  // table path and 1.7 x in exp, and a permute of a 128-entry table held in sixteen registers
  // (eight vpermt2pd and seven blends a value) 2.2 x in log's.
  QUORVANT_AVX512 static Pair pairs(const double* table, I index) {
    alignas(64) std::uint64_t i[8];
    _mm512_store_si512(i, index);
    const double* e[8];
    for (int lane = 0; lane < 8; ++lane) {
      e[lane] = table + 2 * i[lane];
    }
    const D even = widen(two(e[0], e[2]), two(e[4], e[6]));  // the pairs of lanes 0, 2, 4, 6
    const D odd = widen(two(e[1], e[3]), two(e[5], e[7]));
    return {low(even, odd), high(even, odd)};
  }

  // For each lane, the doubles 0, 2 and 3 of the 32-byte entry i of table: one load per lane.
  QUORVANT_AVX512 static Quad quads(const double* table, I index) {
    alignas(64) std::uint64_t i[8];
    _mm512_store_si512(i, index);
    const double* e[8];
    for (int lane = 0; lane < 8; ++lane) {
      e[lane] = table + 4 * i[lane];
    }
    const D e04 = widen(_mm256_loadu_pd(e[0]), _mm256_loadu_pd(e[4]));  // a0 b0 c0 d0 a4 b4 c4 d4
    const D e15 = widen(_mm256_loadu_pd(e[1]), _mm256_loadu_pd(e[5]));
    const D e26 = widen(_mm256_loadu_pd(e[2]), _mm256_loadu_pd(e[6]));
    const D e37 = widen(_mm256_loadu_pd(e[3]), _mm256_loadu_pd(e[7]));
    const __m512d ac01 = low(e04, e15);  // a0 a1 c0 c1 a4 a5 c4 c5
    const __m512d ac23 = low(e26, e37);
    const __m512d bd01 = high(e04, e15);  // b0 b1 d0 d1 b4 b5 d4 d5
    const __m512d bd23 = high(e26, e37);
    const __m512i first = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i second = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    return {_mm512_permutex2var_pd(ac01, first, ac23), _mm512_permutex2var_pd(ac01, second, ac23),
            _mm512_permutex2var_pd(bd01, second, bd23)};
  }

  template <class M>
  QUORVANT_AVX512 static D muladd(D a, D b, D c) {
    if constexpr (M::fused) {
      return _mm512_fmadd_pd(a, b, c);
    } else {
      return _mm512_add_pd(_mm512_mul_pd(a, b), c);
    }
  }
};

// Avx512x2, sixteen lanes: two Avx512 registers side by side, each operation of lanes.hpp done on
// the one and then the other. The lane loops of the formulas run on it: with two independent
// chains interleaved instruction by instruction the core overlaps the long chains of dependent
// steps of pow and log, on which one register's chains, and then the next one's, leave it waiting
// (pow over registers in a loop 1.49 ns an element instead of 1.80 where this was measured, an
// AMD EPYC of family 1Ah). Lane for lane it is Avx512's arithmetic, so the same bits.
struct Avx512x2 {
  using V = Avx512;
  static constexpr int kLanes = 2 * V::kLanes;
  static constexpr int kWidth = V::kWidth;
  struct D {
    V::D a, b;
  };
  struct I {
    V::I a, b;
  };
  using Mask = __mmask16;
  struct Pair {
    D first, second;
  };
  struct Quad {
    D first, third, fourth;
  };

  QUORVANT_AVX512 static V::Mask low(Mask m) { return static_cast<V::Mask>(m); }
  QUORVANT_AVX512 static V::Mask high(Mask m) { return static_cast<V::Mask>(m >> 8); }
  QUORVANT_AVX512 static Mask join(V::Mask low, V::Mask high) {
    return static_cast<Mask>(low | high << 8);
  }

  QUORVANT_AVX512 static D splat(double v) { return {V::splat(v), V::splat(v)}; }
  QUORVANT_AVX512 static D constant(std::uint64_t bits) {
    return {V::constant(bits), V::constant(bits)};
  }
  QUORVANT_AVX512 static I isplat(std::int64_t v) { return {V::isplat(v), V::isplat(v)}; }
  QUORVANT_AVX512 static D zero() { return {V::zero(), V::zero()}; }

  QUORVANT_AVX512 static D add(D x, D y) { return {V::add(x.a, y.a), V::add(x.b, y.b)}; }
  QUORVANT_AVX512 static D sub(D x, D y) { return {V::sub(x.a, y.a), V::sub(x.b, y.b)}; }
  QUORVANT_AVX512 static D mul(D x, D y) { return {V::mul(x.a, y.a), V::mul(x.b, y.b)}; }
  QUORVANT_AVX512 static D div(D x, D y) { return {V::div(x.a, y.a), V::div(x.b, y.b)}; }
  QUORVANT_AVX512 static D fmadd(D x, D y, D z) {
    return {V::fmadd(x.a, y.a, z.a), V::fmadd(x.b, y.b, z.b)};
  }
  QUORVANT_AVX512 static D fmsub(D x, D y, D z) {
    return {V::fmsub(x.a, y.a, z.a), V::fmsub(x.b, y.b, z.b)};
  }
  template <class M>
  QUORVANT_AVX512 static D muladd(D x, D y, D z) {
    return {V::template muladd<M>(x.a, y.a, z.a), V::template muladd<M>(x.b, y.b, z.b)};
  }
  QUORVANT_AVX512 static D bit_and(D x, I y) {
    return {V::bit_and(x.a, y.a), V::bit_and(x.b, y.b)};
  }
  QUORVANT_AVX512 static D flip_sign(D x) { return {V::flip_sign(x.a), V::flip_sign(x.b)}; }
  QUORVANT_AVX512 static D abs(D x) { return {V::abs(x.a), V::abs(x.b)}; }
  QUORVANT_AVX512 static Mask unordered(D x, D y) {
    return join(V::unordered(x.a, y.a), V::unordered(x.b, y.b));
  }
  QUORVANT_AVX512 static Mask greater_quiet(D x, D y) {
    return join(V::greater_quiet(x.a, y.a), V::greater_quiet(x.b, y.b));
  }

  QUORVANT_AVX512 static I bits(D x) { return {V::bits(x.a), V::bits(x.b)}; }
  QUORVANT_AVX512 static D from_bits(I x) { return {V::from_bits(x.a), V::from_bits(x.b)}; }
  QUORVANT_AVX512 static I iadd(I x, I y) { return {V::iadd(x.a, y.a), V::iadd(x.b, y.b)}; }
  QUORVANT_AVX512 static I isub(I x, I y) { return {V::isub(x.a, y.a), V::isub(x.b, y.b)}; }
  QUORVANT_AVX512 static I iand(I x, I y) { return {V::iand(x.a, y.a), V::iand(x.b, y.b)}; }
  QUORVANT_AVX512 static I ixor(I x, I y) { return {V::ixor(x.a, y.a), V::ixor(x.b, y.b)}; }
  template <int k>
  QUORVANT_AVX512 static I shift_right(I x) {
    return {V::template shift_right<k>(x.a), V::template shift_right<k>(x.b)};
  }
  template <int k>
  QUORVANT_AVX512 static I shift_left(I x) {
    return {V::template shift_left<k>(x.a), V::template shift_left<k>(x.b)};
  }

  QUORVANT_AVX512 static Mask greater(I x, I y) {
    return join(V::greater(x.a, y.a), V::greater(x.b, y.b));
  }
  QUORVANT_AVX512 static Mask equal(I x, I y) {
    return join(V::equal(x.a, y.a), V::equal(x.b, y.b));
  }
  QUORVANT_AVX512 static Mask below(I x, std::int64_t y) {
    return join(V::below(x.a, y), V::below(x.b, y));
  }
  QUORVANT_AVX512 static Mask both(Mask x, Mask y) { return static_cast<Mask>(x & y); }
  QUORVANT_AVX512 static Mask either(Mask x, Mask y) { return static_cast<Mask>(x | y); }
  QUORVANT_AVX512 static Mask and_not(Mask x, Mask y) { return static_cast<Mask>(~x & y); }
  QUORVANT_AVX512 static int lanes(Mask m) { return m; }
  QUORVANT_AVX512 static Mask mask_of(int lanes) { return static_cast<Mask>(lanes); }
  QUORVANT_AVX512 static D keep(D x, Mask m) {
    return {V::keep(x.a, low(m)), V::keep(x.b, high(m))};
  }
  QUORVANT_AVX512 static D blend(Mask m, D otherwise, D where) {
    return {V::blend(low(m), otherwise.a, where.a), V::blend(high(m), otherwise.b, where.b)};
  }

  QUORVANT_AVX512 static D load(const double* p) { return {V::load(p), V::load(p + V::kLanes)}; }
  QUORVANT_AVX512 static void store(double* p, D x) {
    V::store(p, x.a);
    V::store(p + V::kLanes, x.b);
  }
  QUORVANT_AVX512 static I load_bits(const void* p) {
    return {V::load_bits(p), V::load_bits(static_cast<const std::int64_t*>(p) + V::kLanes)};
  }
  QUORVANT_AVX512 static D from_int32s(I x) { return {V::from_int32s(x.a), V::from_int32s(x.b)}; }
  QUORVANT_AVX512 static void store_bools(void* p, Mask m) {
    const __m512i ones = _mm512_maskz_set1_epi32(m, 1);
    _mm_storeu_si128(static_cast<__m128i*>(p),
                     _mm512_mask_cvtepi32_epi8(_mm_setzero_si128(), 0xffff, ones));
  }

  QUORVANT_AVX512 static Pair pairs(const double* table, I index) {
    const V::Pair a = V::pairs(table, index.a);
    const V::Pair b = V::pairs(table, index.b);
    return {{a.first, b.first}, {a.second, b.second}};
  }
  QUORVANT_AVX512 static Quad quads(const double* table, I index) {
    const V::Quad a = V::quads(table, index.a);
    const V::Quad b = V::quads(table, index.b);
    return {{a.first, b.first}, {a.third, b.third}, {a.fourth, b.fourth}};
  }
};

}  // namespace

}  // namespace quorvant::kernels
