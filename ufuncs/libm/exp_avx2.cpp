// The AVX2 block kernels of exp.hpp over exp_lanes.hpp. Only the functions of these headers and
// this file carry the target attributes, so that no inline function of a header is emitted here
// with AVX2 instructions for the linker to pick for other callers: the module loads and runs its
// scalar loops on a CPU without AVX2. The build compiles this file with -ffp-contract=off like
// every other: GCC treats _mm256_mul_pd and _mm256_add_pd as plain operators and would fuse pairs
// that glibc keeps apart.
#include "libm/exp.hpp"

#ifdef QUORVANT_LIBM_X86

#include "libm/exp_lanes.hpp"

namespace quorvant::libm {

namespace {

template <class M>
QUORVANT_FMA inline void four(const double* x, double* y) {
  // y may be x: the inputs are all read before the store.
  _mm256_storeu_pd(y, exp_lanes<M>(_mm256_loadu_pd(x)));
}

}  // namespace

void exp_fused(const double* x, double* y, std::size_t n) { in_fours<four<Fused>>(x, y, n, 0.0); }

void exp_unfused(const double* x, double* y, std::size_t n) {
  in_fours<four<Unfused>>(x, y, n, 0.0);
}

}  // namespace quorvant::libm

#endif
