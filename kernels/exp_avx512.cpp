// The eight-lane block kernels of exp.hpp: exp_lanes.hpp over Avx512, as exp_avx2.cpp is over
// Avx2, and over Avx512x2, two registers at a time, as the formulas' lane loops run it. The build
// compiles this file, and the other *_avx512.cpp, with AVX-512F's own target flags and
// -ffp-contract=off (CMakeLists.txt); they include no header with an inline function that a caller
// elsewhere could take from here, only the kernels' own, internal to this file.
#include "kernels/exp.hpp"

#ifdef QUORVANT_KERNELS_X86

#include "kernels/exp_lanes.hpp"
#include "kernels/lanes_avx512.hpp"

namespace quorvant::kernels {

namespace {

template <class M>
QUORVANT_AVX512 Avx512::D lanes(Avx512::D x) {
  return ExpLanes<Avx512, M>::lanes(x);
}

template <class M>
QUORVANT_AVX512 Avx512x2::D lanes_x2(Avx512x2::D x) {
  return ExpLanes<Avx512x2, M>::lanes(x);
}

}  // namespace

QUORVANT_AVX512 void exp_fused_avx512(const double* x, double* y, std::size_t n) {
  in_blocks<Avx512, lanes<Fused>>(x, y, n, 0.0);
}

QUORVANT_AVX512 void exp_unfused_avx512(const double* x, double* y, std::size_t n) {
  in_blocks<Avx512, lanes<Unfused>>(x, y, n, 0.0);
}

QUORVANT_AVX512 void exp_fused_avx512x2(const double* x, double* y, std::size_t n) {
  in_blocks<Avx512x2, lanes_x2<Fused>>(x, y, n, 0.0);
}

QUORVANT_AVX512 void exp_unfused_avx512x2(const double* x, double* y, std::size_t n) {
  in_blocks<Avx512x2, lanes_x2<Unfused>>(x, y, n, 0.0);
}

}  // namespace quorvant::kernels

#endif
