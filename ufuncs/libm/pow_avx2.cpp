// The AVX2 block functions of pow.hpp, over the lanes of pow_lanes.hpp, built as
// exp_avx2.cpp is (target attributes on these functions only, -ffp-contract=off).
#include "libm/pow.hpp"

#ifdef QUORVANT_LIBM_X86

#include "libm/pow_lanes.hpp"

#include <algorithm>

namespace quorvant::libm {

namespace {

// out[i] = pow(x[i], y[i]) for a run of whole fours: the first halves of all of them, then the
// second halves, so that the long chains of one four overlap those of the next (a single pass
// leaves the core waiting on each four's chain). out may be x or y: each four is read again, and
// its special lanes evaluated, before it is written.
template <class M>
QUORVANT_FMA inline void pow_run(const double* x, const double* y, double* out, std::size_t fours) {
  constexpr std::size_t kFours = 16;
  PowHalf halves[kFours];
  for (std::size_t start = 0; start < fours; start += kFours) {
    const std::size_t count = std::min(kFours, fours - start);
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t i = 4 * (start + j);
      halves[j] = pow_first<M>(_mm256_loadu_pd(x + i), _mm256_loadu_pd(y + i));
    }
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t i = 4 * (start + j);
      _mm256_storeu_pd(out + i,
                       pow_second<M>(halves[j], _mm256_loadu_pd(x + i), _mm256_loadu_pd(y + i)));
    }
  }
}

// The whole fours, then the last one to three beside x = y = 1.
template <class M>
QUORVANT_FMA inline void pow_block(const double* x, const double* y, double* out, std::size_t n) {
  const std::size_t whole = n / 4;
  pow_run<M>(x, y, out, whole);
  const std::size_t i = 4 * whole;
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
