// The four-lane block kernels of log.hpp: log_lanes.hpp over Avx2, built as exp_avx2.cpp is
// (target attributes on the lane type and these functions only, -ffp-contract=off).
#include "kernels/log.hpp"

#ifdef QUORVANT_KERNELS_X86

#include "kernels/lanes_avx2.hpp"
#include "kernels/log_lanes.hpp"

namespace quorvant::kernels {

namespace {

template <class M>
QUORVANT_FMA Avx2::D lanes(Avx2::D x) {
  return LogLanes<Avx2, M>::lanes(x);
}

}  // namespace

QUORVANT_FMA void log_fused(const double* x, double* y, std::size_t n) {
  in_blocks<Avx2, lanes<Fused>>(x, y, n, 1.0);
}

QUORVANT_FMA void log_unfused(const double* x, double* y, std::size_t n) {
  in_blocks<Avx2, lanes<Unfused>>(x, y, n, 1.0);
}

}  // namespace quorvant::kernels

#endif
