// The eight-lane block kernels of log.hpp: log_lanes.hpp over Avx512 (and Avx512x2, as the lane
// loops run it), built as exp_avx512.cpp is
// (AVX-512F's target flags, -ffp-contract=off).
#include "kernels/log.hpp"

#ifdef QUORVANT_KERNELS_X86

#include "kernels/lanes_avx512.hpp"
#include "kernels/log_lanes.hpp"

namespace quorvant::kernels {

namespace {

template <class M>
QUORVANT_AVX512 Avx512::D lanes(Avx512::D x) {
  return LogLanes<Avx512, M>::lanes(x);
}

template <class M>
QUORVANT_AVX512 Avx512x2::D lanes_x2(Avx512x2::D x) {
  return LogLanes<Avx512x2, M>::lanes(x);
}

}  // namespace

QUORVANT_AVX512 void log_fused_avx512(const double* x, double* y, std::size_t n) {
  in_blocks<Avx512, lanes<Fused>>(x, y, n, 1.0);
}

QUORVANT_AVX512 void log_unfused_avx512(const double* x, double* y, std::size_t n) {
  in_blocks<Avx512, lanes<Unfused>>(x, y, n, 1.0);
}

QUORVANT_AVX512 void log_fused_avx512x2(const double* x, double* y, std::size_t n) {
  in_blocks<Avx512x2, lanes_x2<Fused>>(x, y, n, 1.0);
}

QUORVANT_AVX512 void log_unfused_avx512x2(const double* x, double* y, std::size_t n) {
  in_blocks<Avx512x2, lanes_x2<Unfused>>(x, y, n, 1.0);
}

}  // namespace quorvant::kernels

#endif
