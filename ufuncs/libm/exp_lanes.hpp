// glibc's exp on the four lanes of one register, in the order M of one of its builds (Fused or
// Unfused of lanes_avx2.hpp): the one evaluation that the block kernels of exp_avx2.cpp, the lane
// loops of the formulas (ufuncs/lanes/) and the exp part of pow (pow_lanes.hpp, which adds the
// tail of its argument to r between the two halves, as glibc's pow does) all inline. The
// algorithm and constants are those of optimized-routines' math/exp.c and math/exp_data.c (MIT OR
// Apache-2.0 WITH LLVM-exception), glibc's sysdeps/ieee754/dbl-64/e_exp.c:
//   abstop = top 12 bits of |x|; main path when 2^-54 <= |x| < 512 by exponent
//   kd = x * InvLn2N + Shift; ki = bits(kd); kd -= Shift
//   r = x + kd * NegLn2hiN + kd * NegLn2loN
//   tail = T[2 (ki mod N)]; scale = double(T[2 (ki mod N) + 1] + (ki << 45))
//   tmp = tail + r + r2 * (C2 + r * C3) + r2 * r2 * (C4 + r * C5), r2 = r * r
//   exp(x) = scale + scale * tmp
// |x| < 2^-54 gives 1 + x, as glibc's WANT_ROUNDING build does; the rest (overflow, underflow,
// subnormal results, 512 <= |x| < 1024, inf, NaN) is glibc's special case, left to glibc.
#pragma once

#include <cmath>
#include <cstdint>

#include "libm/exp.hpp"
#include "libm/lanes_avx2.hpp"

namespace quorvant::libm {

namespace {

// The C library's exp, for the special lanes.
inline double exp_of(double x) { return std::exp(x); }

// __exp_data's scalars as bit patterns (optimized-routines math/exp_data.c, N == 128,
// EXP_POLY_ORDER == 5, !EXP_POLY_WIDE).
constexpr std::uint64_t kInvLn2N = 0x40671547652b82fe;    // 0x1.71547652b82fep0 * 128
constexpr std::uint64_t kShift = 0x4338000000000000;      // 0x1.8p52
constexpr std::uint64_t kNegLn2hiN = 0xbf762e42fefa0000;  // -0x1.62e42fefa0000p-8
constexpr std::uint64_t kNegLn2loN = 0xbd0cf79abc9e3b3a;  // -0x1.cf79abc9e3b3ap-47
constexpr std::uint64_t kC2 = 0x3fdffffffffffdbd;         // 0x1.ffffffffffdbdp-2
constexpr std::uint64_t kC3 = 0x3fc555555555543c;         // 0x1.555555555543cp-3
constexpr std::uint64_t kC4 = 0x3fa55555cf172b91;         // 0x1.55555cf172b91p-5
constexpr std::uint64_t kC5 = 0x3f81111167a4d017;         // 0x1.1111167a4d017p-7
// top12(2^-54) << 52 and top12(512) << 52: the main path's bounds on the bits of |x|.
constexpr std::int64_t kTinyBits = 0x3c90000000000000;
constexpr std::int64_t kBigBits = 0x4080000000000000;

// The lanes of x on the main path, 2^-54 <= |x| < 512, and those below it, |x| < 2^-54 (and
// +-0), which give 1 + x; the others are glibc's special case.
struct ExpPaths {
  __m256i main;
  __m256i tiny;
};

QUORVANT_FMA inline ExpPaths exp_paths(__m256d x) {
  const __m256i abs_bits =
      _mm256_and_si256(_mm256_castpd_si256(x), _mm256_set1_epi64x(0x7fffffffffffffff));
  const __m256i tiny = _mm256_cmpgt_epi64(_mm256_set1_epi64x(kTinyBits), abs_bits);
  return {_mm256_andnot_si256(tiny, _mm256_cmpgt_epi64(_mm256_set1_epi64x(kBigBits), abs_bits)),
          tiny};
}

// x = k ln2/N + r: the bits of kd + Shift (k in their low bits) and r.
struct ExpReduced {
  __m256i ki;
  __m256d r;
};

// The first half, for lanes on the main path: kd = x InvLn2N + Shift, r = x + kd NegLn2hiN +
// kd NegLn2loN. M is where glibc's build fuses (lanes_avx2.hpp).
template <class M>
QUORVANT_FMA inline ExpReduced exp_reduce(__m256d x) {
  const __m256d shift = constant(kShift);
  __m256d kd = M::muladd(x, constant(kInvLn2N), shift);
  const __m256i ki = _mm256_castpd_si256(kd);
  kd = _mm256_sub_pd(kd, shift);
  return {ki, M::muladd(kd, constant(kNegLn2loN), M::muladd(kd, constant(kNegLn2hiN), x))};
}

// The second half: scale + scale tmp, scale = 2^(k/N) from the table and
// tmp = tail + r + r2 (C2 + r C3) + r2 r2 (C4 + r C5).
template <class M>
QUORVANT_FMA inline __m256d exp_finish(__m256i ki, __m256d r) {
  alignas(32) std::uint64_t k[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(k), ki);
  const auto* table = reinterpret_cast<const double*>(exp_table);
  const __m128d e0 = _mm_load_pd(table + 2 * (k[0] % kExpN));
  const __m128d e1 = _mm_load_pd(table + 2 * (k[1] % kExpN));
  const __m128d e2 = _mm_load_pd(table + 2 * (k[2] % kExpN));
  const __m128d e3 = _mm_load_pd(table + 2 * (k[3] % kExpN));
  const __m256d e02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(e0), e2, 1);
  const __m256d e13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(e1), e3, 1);
  const __m256d tail = _mm256_unpacklo_pd(e02, e13);
  const __m256i top = _mm256_slli_epi64(ki, 52 - 7);
  const __m256d scale =
      _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(_mm256_unpackhi_pd(e02, e13)), top));

  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d p23 = M::muladd(r, constant(kC3), constant(kC2));
  const __m256d p45 = M::muladd(r, constant(kC5), constant(kC4));
  const __m256d low = M::muladd(r2, p23, _mm256_add_pd(tail, r));
  const __m256d tmp = M::muladd(_mm256_mul_pd(r2, r2), p45, low);
  return M::muladd(scale, tmp, scale);
}

// exp of each lane of given. M is where glibc's build fuses: every muladd of the halves is one FMA
// in the FMA build (read from the disassembly of __exp_fma) and a product then a sum in the
// others; the plain products and sums are the same in both.
template <class M>
QUORVANT_FMA inline __m256d exp_lanes(__m256d given) {
  const ExpPaths paths = exp_paths(given);
  // Every other lane sees +0 on each path, which is exact there and raises no flag.
  const __m256d xm = _mm256_and_pd(given, _mm256_castsi256_pd(paths.main));
  const __m256d xt = _mm256_and_pd(given, _mm256_castsi256_pd(paths.tiny));
  const ExpReduced reduced = exp_reduce<M>(xm);
  const __m256d fast = exp_finish<M>(reduced.ki, reduced.r);
  const __m256d near_one = _mm256_add_pd(_mm256_set1_pd(1.0), xt);
  const __m256d result = _mm256_blendv_pd(near_one, fast, _mm256_castsi256_pd(paths.main));
  // The special lanes: glibc's own answer from the untouched input.
  const int special =
      ~_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_or_si256(paths.main, paths.tiny))) & 0xf;
  return special_lanes<exp_of>(special, given, result);
}

}  // namespace

}  // namespace quorvant::libm
