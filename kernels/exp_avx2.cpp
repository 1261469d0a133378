// The four-lane block kernels of exp.hpp: exp_lanes.hpp over Avx2. Only the functions of the lane
// type and of this file carry the target attributes, so that no inline function of a header is
// emitted here with AVX2 instructions for the linker to pick for other callers: the module loads
// and runs its scalar loops on a CPU without AVX2. The build compiles this file with
// -ffp-contract=off like every other: GCC treats _mm256_mul_pd and _mm256_add_pd as plain
// operators and would fuse pairs that glibc keeps apart.
#include "kernels/exp.hpp"

#ifdef QUORVANT_KERNELS_X86

#include "kernels/exp_lanes.hpp"
#include "kernels/lanes_avx2.hpp"

namespace quorvant::kernels {

namespace {

template <class M>
QUORVANT_FMA Avx2::D lanes(Avx2::D x) {
  return ExpLanes<Avx2, M>::lanes(x);
}

}  // namespace

QUORVANT_FMA void exp_fused(const double* x, double* y, std::size_t n) {
  in_blocks<Avx2, lanes<Fused>>(x, y, n, 0.0);
}

QUORVANT_FMA void exp_unfused(const double* x, double* y, std::size_t n) {
  in_blocks<Avx2, lanes<Unfused>>(x, y, n, 0.0);
}

}  // namespace quorvant::kernels

#endif
