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

#include "libm/lanes.hpp"

#define QUORVANT_AVX512 __attribute__((target("avx512f,avx2,fma")))

namespace quorvant::libm {

namespace {

struct Avx512 {
  static constexpr int kLanes = 8;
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

  // For each lane, the pair table[2 i], table[2 i + 1] of its index i: one 16-byte load per lane
  // (faster than two gathers where this was measured, an AMD EPYC of family 1Ah).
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

}  // namespace

}  // namespace quorvant::libm
