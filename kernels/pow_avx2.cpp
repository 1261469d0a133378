// The four-lane block functions of pow.hpp: pow_lanes.hpp over Avx2, built as exp_avx2.cpp is
// (target attributes on the lane type and these functions only, -ffp-contract=off).
#include "kernels/pow.hpp"

#ifdef QUORVANT_KERNELS_X86

#include "kernels/lanes_avx2.hpp"
#include "kernels/pow_lanes.hpp"

namespace quorvant::kernels {

QUORVANT_FMA void pow_fused(const double* x, const double* y, double* out, std::size_t n) {
  PowLanes<Avx2, Fused>::block(x, y, out, n);
}

QUORVANT_FMA void pow_unfused(const double* x, const double* y, double* out, std::size_t n) {
  PowLanes<Avx2, Unfused>::block(x, y, out, n);
}

}  // namespace quorvant::kernels

#endif
