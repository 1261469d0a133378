// What the AVX2 kernels share (exp_lanes.hpp, log_lanes.hpp, pow_lanes.hpp and the block kernels
// over them): the target attribute, constants by their bits, an unsigned comparison, the two
// orders of a product and a sum, the scalar call for the special lanes, and the walk over a
// block four lanes at a time.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

// Both orders need AVX2 and FMA; the unfused one uses no FMA instruction (-ffp-contract=off),
// but one attribute for both keeps each kernel one template.
#define QUORVANT_FMA __attribute__((target("avx2,fma")))

namespace quorvant::libm {

namespace {

QUORVANT_FMA inline __m256d constant(std::uint64_t bits) {
  return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(bits)));
}

// a < b, both as unsigned 64-bit integers, through the signed comparison of AVX2.
QUORVANT_FMA inline __m256i below(__m256i a, std::int64_t b) {
  const __m256i bias = _mm256_set1_epi64x(INT64_MIN);
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(b ^ INT64_MIN), _mm256_xor_si256(a, bias));
}

// a * b + c as glibc's FMA build computes it where GCC contracted it: one fused operation.
struct Fused {
  static constexpr bool fused = true;
  QUORVANT_FMA static __m256d muladd(__m256d a, __m256d b, __m256d c) {
    return _mm256_fmadd_pd(a, b, c);
  }
};

// a * b + c as glibc's builds without FMA compute it: the product rounded, then the sum.
struct Unfused {
  static constexpr bool fused = false;
  QUORVANT_FMA static __m256d muladd(__m256d a, __m256d b, __m256d c) {
    return _mm256_add_pd(_mm256_mul_pd(a, b), c);
  }
};

// result with its lanes set in special (bits 0 to 3) replaced by Scalar of the untouched inputs
// given: glibc's own answer, flags and NaN payloads included.
template <double (*Scalar)(double)>
QUORVANT_FMA inline __m256d special_lanes(int special, __m256d given, __m256d result) {
  if (special == 0) {
    return result;
  }
  alignas(32) double keep[4];
  alignas(32) double y[4];
  _mm256_store_pd(keep, given);
  _mm256_store_pd(y, result);
  for (int lane = 0; lane < 4; ++lane) {
    if ((special >> lane & 1) != 0) {
      y[lane] = Scalar(keep[lane]);
    }
  }
  return _mm256_load_pd(y);
}

// Four(x + i, y + i) over the block, the last one to three elements beside copies of pad, an
// input whose every path is exact and raises no flag.
template <void (*Four)(const double*, double*)>
QUORVANT_FMA inline void in_fours(const double* x, double* y, std::size_t n, double pad) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Four(x + i, y + i);
  }
  if (i < n) {
    alignas(32) double in[4] = {pad, pad, pad, pad};
    alignas(32) double out[4];
    for (std::size_t j = i; j < n; ++j) {
      in[j - i] = x[j];
    }
    Four(in, out);
    for (std::size_t j = i; j < n; ++j) {
      y[j] = out[j - i];
    }
  }
}

}  // namespace

}  // namespace quorvant::libm
