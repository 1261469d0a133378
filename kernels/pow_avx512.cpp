// The eight-lane block functions of pow.hpp: pow_lanes.hpp over Avx512 (and Avx512x2, as the lane
// loops run it), built as exp_avx512.cpp is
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

namespace {

template <class M>
QUORVANT_AVX512 Avx512x2::D lanes_x2(Avx512x2::D x, Avx512x2::D y) {
  return PowLanes<Avx512x2, M>::lanes(x, y);
}

}  // namespace

QUORVANT_AVX512 void pow_fused_avx512x2(const double* x, const double* y, double* out,
                                        std::size_t n) {
  in_pair_blocks<Avx512x2, lanes_x2<Fused>>(x, y, out, n);
}

QUORVANT_AVX512 void pow_unfused_avx512x2(const double* x, const double* y, double* out,
                                          std::size_t n) {
  in_pair_blocks<Avx512x2, lanes_x2<Unfused>>(x, y, out, n);
}

}  // namespace quorvant::kernels

#endif
