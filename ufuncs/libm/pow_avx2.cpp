// The AVX2 block functions of pow.hpp, over the lanes of pow_lanes_avx2.hpp, built as
// exp_avx2.cpp is (target attributes on these functions only, -ffp-contract=off).
#include "libm/pow.hpp"

#ifdef QUORVANT_LIBM_X86

#include "libm/pow_lanes_avx2.hpp"

namespace quorvant::libm {

namespace {

// out[i] = pow(x[i], y[i]) four at a time, the last one to three beside x = y = 1. out may be x
// or y: each four is read before it is written.
template <class M>
QUORVANT_FMA inline void pow_block(const double* x, const double* y, double* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    _mm256_storeu_pd(out + i, pow_lanes<M>(_mm256_loadu_pd(x + i), _mm256_loadu_pd(y + i)));
  }
  if (i < n) {
    alignas(32) double xs[4] = {1.0, 1.0, 1.0, 1.0};
    alignas(32) double ys[4] = {1.0, 1.0, 1.0, 1.0};
    alignas(32) double result[4];
    for (std::size_t j = i; j < n; ++j) {
      xs[j - i] = x[j];
      ys[j - i] = y[j];
    }
    _mm256_store_pd(result, pow_lanes<M>(_mm256_load_pd(xs), _mm256_load_pd(ys)));
    for (std::size_t j = i; j < n; ++j) {
      out[j] = result[j - i];
    }
  }
}

}  // namespace

QUORVANT_FMA void pow_fused(const double* x, const double* y, double* out, std::size_t n) {
  pow_block<Fused>(x, y, out, n);
}

QUORVANT_FMA void pow_unfused(const double* x, const double* y, double* out, std::size_t n) {
  pow_block<Unfused>(x, y, out, n);
}

}  // namespace quorvant::libm

#endif
