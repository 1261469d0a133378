// The AVX2 kernels of exp.hpp. Only the functions below carry the target attributes, so that no
// inline function of a header is emitted here with AVX2 instructions for the linker to pick for
// other callers: the module loads and runs its scalar loops on a CPU without AVX2. The build
// compiles this file with -ffp-contract=off like every other: GCC treats _mm256_mul_pd and
// _mm256_add_pd as plain operators and would fuse pairs that glibc keeps apart.
//
// The algorithm and constants are those of optimized-routines' math/exp.c and math/exp_data.c
// (MIT OR Apache-2.0 WITH LLVM-exception), glibc's sysdeps/ieee754/dbl-64/e_exp.c:
//   abstop = top 12 bits of |x|; main path when 2^-54 <= |x| < 512 by exponent
//   kd = x * InvLn2N + Shift; ki = bits(kd); kd -= Shift
//   r = x + kd * NegLn2hiN + kd * NegLn2loN
//   tail = T[2 (ki mod N)]; scale = double(T[2 (ki mod N) + 1] + (ki << 45))
//   tmp = tail + r + r2 * (C2 + r * C3) + r2 * r2 * (C4 + r * C5), r2 = r * r
//   exp(x) = scale + scale * tmp
// |x| < 2^-54 gives 1 + x, as glibc's WANT_ROUNDING build does; the rest (overflow, underflow,
// subnormal results, 512 <= |x| < 1024, inf, NaN) is glibc's special case, left to glibc.
#include "libm/exp.hpp"

#ifdef QUORVANT_LIBM_X86

#include "libm/exp_lanes_avx2.hpp"

#include <cmath>

namespace quorvant::libm {

namespace {

// The C library's exp, for the special lanes.
double exp_of(double x) { return std::exp(x); }

// Four lanes from x. M is where glibc's build fuses: every muladd below is one FMA in the FMA
// build (read from the disassembly of __exp_fma) and a product then a sum in the others; the
// plain products and sums are the same in both.
template <class M>
QUORVANT_FMA inline void four(const double* x, double* y) {
  const __m256d given = _mm256_loadu_pd(x);
  const ExpPaths paths = exp_paths(given);
  const __m256i main = paths.main;
  const __m256i tiny = paths.tiny;
  // Every other lane sees +0 on each path, which is exact there and raises no flag.
  const __m256d xm = _mm256_and_pd(given, _mm256_castsi256_pd(main));
  const __m256d xt = _mm256_and_pd(given, _mm256_castsi256_pd(tiny));

  const ExpReduced reduced = exp_reduce<M>(xm);
  const __m256d fast = exp_finish<M>(reduced.ki, reduced.r);

  const __m256d near_one = _mm256_add_pd(_mm256_set1_pd(1.0), xt);
  _mm256_storeu_pd(y, _mm256_blendv_pd(near_one, fast, _mm256_castsi256_pd(main)));
  // The special lanes, glibc's own answer from the untouched input. y may be x: the inputs were
  // all read before the store above.
  const int special =
      ~_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_or_si256(main, tiny))) & 0xf;
  special_lanes<exp_of>(special, given, y);
}

}  // namespace

void exp_fused(const double* x, double* y, std::size_t n) {
  in_fours<four<Fused>>(x, y, n, 0.0);
}

void exp_unfused(const double* x, double* y, std::size_t n) {
  in_fours<four<Unfused>>(x, y, n, 0.0);
}

}  // namespace quorvant::libm

#endif
