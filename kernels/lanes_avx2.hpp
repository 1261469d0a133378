// Avx2, the lane type of four doubles in one AVX2 register: the operations that the kernels of
// exp_lanes.hpp, log_lanes.hpp and pow_lanes.hpp are written with (lanes.hpp says what each
// does), as AVX2 and FMA instructions. lanes_avx512.hpp is the same list for eight lanes.
//
// Every function here carries the target attribute and is internal to the translation unit that
// includes it, so that none is emitted with AVX2 instructions for a caller that runs without
// AVX2: the module loads and runs its scalar loops on a CPU without it. The algorithms over a
// lane type carry no attribute and are inlined into callers that do (lanes.hpp).
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "kernels/lanes.hpp"

// Both orders need AVX2 and FMA; the unfused one uses no FMA instruction (-ffp-contract=off),
// but one attribute for both keeps each kernel one template.
#define QUORVANT_FMA __attribute__((target("avx2,fma")))

namespace quorvant::kernels {

namespace {

struct Avx2 {
  static constexpr int kLanes = 4;
  static constexpr int kWidth = kLanes;  // the lanes of one register
  QUORVANT_LANE_REGISTER(D, __m256d, QUORVANT_FMA);
  QUORVANT_LANE_REGISTER(I, __m256i, QUORVANT_FMA);
  QUORVANT_LANE_REGISTER(Mask, __m256i, QUORVANT_FMA);  // every bit of a lane set, or none

  QUORVANT_FMA static D splat(double v) { return _mm256_set1_pd(v); }
  QUORVANT_FMA static D constant(std::uint64_t bits) {
    return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(bits)));
  }
  QUORVANT_FMA static I isplat(std::int64_t v) { return _mm256_set1_epi64x(v); }
  QUORVANT_FMA static D zero() { return _mm256_setzero_pd(); }

  QUORVANT_FMA static D add(D a, D b) { return _mm256_add_pd(a, b); }
  QUORVANT_FMA static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
  QUORVANT_FMA static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
  QUORVANT_FMA static D fmadd(D a, D b, D c) { return _mm256_fmadd_pd(a, b, c); }
  QUORVANT_FMA static D fmsub(D a, D b, D c) { return _mm256_fmsub_pd(a, b, c); }
  QUORVANT_FMA static D div(D a, D b) { return _mm256_div_pd(a, b); }
  QUORVANT_FMA static D bit_and(D a, I b) { return _mm256_and_pd(a, _mm256_castsi256_pd(b)); }
  QUORVANT_FMA static D flip_sign(D a) { return _mm256_xor_pd(a, _mm256_set1_pd(-0.0)); }
  QUORVANT_FMA static D abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
  // Quiet comparisons: a NaN raises no invalid flag.
  QUORVANT_FMA static Mask unordered(D a, D b) {
    return _mm256_castpd_si256(_mm256_cmp_pd(a, b, _CMP_UNORD_Q));
  }
  QUORVANT_FMA static Mask greater_quiet(D a, D b) {
    return _mm256_castpd_si256(_mm256_cmp_pd(a, b, _CMP_GT_OQ));
  }

  QUORVANT_FMA static I bits(D a) { return _mm256_castpd_si256(a); }
  QUORVANT_FMA static D from_bits(I a) { return _mm256_castsi256_pd(a); }
  QUORVANT_FMA static I iadd(I a, I b) { return _mm256_add_epi64(a, b); }
  QUORVANT_FMA static I isub(I a, I b) { return _mm256_sub_epi64(a, b); }
  QUORVANT_FMA static I iand(I a, I b) { return _mm256_and_si256(a, b); }
  QUORVANT_FMA static I ixor(I a, I b) { return _mm256_xor_si256(a, b); }
  template <int k>
  QUORVANT_FMA static I shift_right(I a) {
    return _mm256_srli_epi64(a, k);
  }
  template <int k>
  QUORVANT_FMA static I shift_left(I a) {
    return _mm256_slli_epi64(a, k);
  }

  QUORVANT_FMA static Mask greater(I a, I b) { return _mm256_cmpgt_epi64(a, b); }
  QUORVANT_FMA static Mask equal(I a, I b) { return _mm256_cmpeq_epi64(a, b); }
  // a < b, both as unsigned 64-bit integers, through the signed comparison of AVX2.
  QUORVANT_FMA static Mask below(I a, std::int64_t b) {
    const __m256i bias = _mm256_set1_epi64x(INT64_MIN);
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(b ^ INT64_MIN), _mm256_xor_si256(a, bias));
  }
  QUORVANT_FMA static Mask both(Mask a, Mask b) { return _mm256_and_si256(a, b); }
  QUORVANT_FMA static Mask either(Mask a, Mask b) { return _mm256_or_si256(a, b); }
  QUORVANT_FMA static Mask and_not(Mask a, Mask b) { return _mm256_andnot_si256(a, b); }
  QUORVANT_FMA static int lanes(Mask m) { return _mm256_movemask_pd(_mm256_castsi256_pd(m)); }
  QUORVANT_FMA static Mask mask_of(int lanes) {
    const __m256i bit = _mm256_setr_epi64x(1, 2, 4, 8);
    return _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(lanes), bit), bit);
  }
  QUORVANT_FMA static D keep(D x, Mask m) { return _mm256_and_pd(x, _mm256_castsi256_pd(m)); }
  QUORVANT_FMA static D blend(Mask m, D otherwise, D where) {
    return _mm256_blendv_pd(otherwise, where, _mm256_castsi256_pd(m));
  }

  QUORVANT_FMA static D load(const double* p) { return _mm256_loadu_pd(p); }
  QUORVANT_FMA static void store(double* p, D v) { _mm256_storeu_pd(p, v); }
  QUORVANT_FMA static void store_bools(void* p, Mask m) {
    // Bit j of the mask to bit 0 of byte j: the product's terms fall on distinct bits.
    const std::uint32_t bytes = (static_cast<std::uint32_t>(lanes(m)) * 0x204081u) & 0x01010101u;
    std::memcpy(p, &bytes, sizeof bytes);
  }
  QUORVANT_FMA static I load_bits(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
  }
  // The doubles of 64-bit integers that each fit in 32 bits (signed), exactly: their low halves.
  QUORVANT_FMA static D from_int32s(I a) {
    const __m256i low = _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    return _mm256_cvtepi32_pd(_mm256_castsi256_si128(low));
  }

  struct Pair {
    D first, second;
  };
  struct Quad {
    D first, third, fourth;
  };

  // For each lane, the pair table[2 i], table[2 i + 1] of its index i: one 16-byte load per lane.
  QUORVANT_FMA static Pair pairs(const double* table, I index) {
    alignas(32) std::uint64_t i[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), index);
    const __m128d e0 = _mm_loadu_pd(table + 2 * i[0]);
    const __m128d e1 = _mm_loadu_pd(table + 2 * i[1]);
    const __m128d e2 = _mm_loadu_pd(table + 2 * i[2]);
    const __m128d e3 = _mm_loadu_pd(table + 2 * i[3]);
    const __m256d e02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(e0), e2, 1);
    const __m256d e13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(e1), e3, 1);
    return {_mm256_unpacklo_pd(e02, e13), _mm256_unpackhi_pd(e02, e13)};
  }

  // For each lane, the doubles 0, 2 and 3 of the 32-byte entry i of table: one load per lane.
  QUORVANT_FMA static Quad quads(const double* table, I index) {
    alignas(32) std::uint64_t i[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), index);
    const __m256d e0 = _mm256_loadu_pd(table + 4 * i[0]);
    const __m256d e1 = _mm256_loadu_pd(table + 4 * i[1]);
    const __m256d e2 = _mm256_loadu_pd(table + 4 * i[2]);
    const __m256d e3 = _mm256_loadu_pd(table + 4 * i[3]);
    const __m256d low01 = _mm256_unpacklo_pd(e0, e1);  // a0 a1 c0 c1
    const __m256d low23 = _mm256_unpacklo_pd(e2, e3);
    const __m256d high01 = _mm256_unpackhi_pd(e0, e1);  // b0 b1 d0 d1
    const __m256d high23 = _mm256_unpackhi_pd(e2, e3);
    return {_mm256_permute2f128_pd(low01, low23, 0x20), _mm256_permute2f128_pd(low01, low23, 0x31),
            _mm256_permute2f128_pd(high01, high23, 0x31)};
  }

  template <class M>
  QUORVANT_FMA static D muladd(D a, D b, D c) {
    if constexpr (M::fused) {
      return _mm256_fmadd_pd(a, b, c);
    } else {
      return _mm256_add_pd(_mm256_mul_pd(a, b), c);
    }
  }
};

}  // namespace

}  // namespace quorvant::kernels
