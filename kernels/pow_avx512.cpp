// The eight-lane block functions of pow.hpp: pow_lanes.hpp over Avx512, built as exp_avx512.cpp is
// (AVX-512F's target flags, -ffp-contract=off).
#include "kernels/pow.hpp"

#ifdef QUORVANT_KERNELS_X86

#include "kernels/lanes_avx512.hpp"
#include "kernels/pow_lanes.hpp"

namespace quorvant::kernels {

QUORVANT_AVX512 void pow_fused_avx512(const double* x, const double* y, double* out,
                                      std::size_t n) {
  PowLanes<Avx512, Fused>::block(x, y, out, n);
}

QUORVANT_AVX512 void pow_unfused_avx512(const double* x, const double* y, double* out,
                                        std::size_t n) {
  PowLanes<Avx512, Unfused>::block(x, y, out, n);
}

}  // namespace quorvant::kernels

#endif
