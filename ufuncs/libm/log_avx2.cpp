// The AVX2 block kernels of log.hpp over log_lanes.hpp, built as exp_avx2.cpp is (target
// attributes on these functions only, -ffp-contract=off).
#include "libm/log.hpp"

#ifdef QUORVANT_LIBM_X86

#include "libm/log_lanes.hpp"

namespace quorvant::libm {

namespace {

template <class M>
QUORVANT_FMA inline void four(const double* x, double* y) {
  // y may be x: the inputs are all read before the store.
  _mm256_storeu_pd(y, log_lanes<M>(_mm256_loadu_pd(x)));
}

}  // namespace

void log_fused(const double* x, double* y, std::size_t n) { in_fours<four<Fused>>(x, y, n, 1.0); }

void log_unfused(const double* x, double* y, std::size_t n) {
  in_fours<four<Unfused>>(x, y, n, 1.0);
}

}  // namespace quorvant::libm

#endif
