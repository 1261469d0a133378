// glibc's exp on the lanes of one register of a lane type V (lanes.hpp), in the order M of one of
// its builds (Fused or Unfused): the one evaluation that the block kernels of exp_avx2.cpp and
// exp_avx512.cpp, the lane loops of the formulas (ufuncs/lanes/) and the exp part of pow
// (pow_lanes.hpp, which adds the tail of its argument to r between the two halves, as glibc's pow
// does) all inline, at four lanes and at eight. The
// algorithm and constants are those of optimized-routines' math/exp.c and math/exp_data.c (MIT OR
// Apache-2.0 WITH LLVM-exception), glibc's sysdeps/ieee754/dbl-64/e_exp.c:
//   abstop = top 12 bits of |x|; main path when 2^-54 <= |x| < 512 by exponent
//   kd = x * InvLn2N + Shift; ki = bits(kd); kd -= Shift
//   r = x + kd * NegLn2hiN + kd * NegLn2loN
//   tail = T[2 (ki mod N)]; scale = double(T[2 (ki mod N) + 1] + (ki << 45))
//   tmp = tail + r + r2 * (C2 + r * C3) + r2 * r2 * (C4 + r * C5), r2 = r * r
//   exp(x) = scale + scale * tmp
// |x| < 2^-54 gives 1 + x, as glibc's WANT_ROUNDING build does, and so do inf and NaN in glibc's
// special case (-inf gives 0); the rest of it (overflow, underflow, subnormal results,
// 512 <= |x| < 1024) is left to glibc.
#pragma once

#include <cmath>
#include <cstdint>

#include "kernels/exp.hpp"
#include "kernels/lanes.hpp"

namespace quorvant::kernels {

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
constexpr std::int64_t kLargestBits = 0x7fefffffffffffff;  // DBL_MAX: above it inf and NaN
constexpr std::int64_t kMinusInf = static_cast<std::int64_t>(0xfff0000000000000);

template <class V, class M>
struct ExpLanes {
  using D = typename V::D;
  using I = typename V::I;
  using Mask = typename V::Mask;

  // The lanes of x on the main path, 2^-54 <= |x| < 512, those below it, |x| < 2^-54 (and
  // +-0), which give 1 + x, and those of inf and NaN, which also give 1 + x in glibc's special
  // case (-inf giving 0); the others are the rest of glibc's special case.
  struct Paths {
    Mask main;
    Mask tiny;
    Mask not_finite;
  };

  [[gnu::always_inline]] static Paths paths(D x) {
    const I abs_bits = V::iand(V::bits(x), V::isplat(0x7fffffffffffffff));
    const Mask tiny = V::greater(V::isplat(kTinyBits), abs_bits);
    return {V::and_not(tiny, V::greater(V::isplat(kBigBits), abs_bits)), tiny,
            V::greater(abs_bits, V::isplat(kLargestBits))};
  }

  // x = k ln2/N + r: the bits of kd + Shift (k in their low bits) and r.
  struct Reduced {
    I ki;
    D r;
  };

  // The first half, for lanes on the main path: kd = x InvLn2N + Shift, r = x + kd NegLn2hiN +
  // kd NegLn2loN. M is where glibc's build fuses.
  [[gnu::always_inline]] static Reduced reduce(D x) {
    const D shift = V::constant(kShift);
    D kd = V::template muladd<M>(x, V::constant(kInvLn2N), shift);
    const I ki = V::bits(kd);
    kd = V::sub(kd, shift);
    return {ki, V::template muladd<M>(kd, V::constant(kNegLn2loN),
                                      V::template muladd<M>(kd, V::constant(kNegLn2hiN), x))};
  }

  // The second half: scale + scale tmp, scale = 2^(k/N) from the table and
  // tmp = tail + r + r2 (C2 + r C3) + r2 r2 (C4 + r C5).
  [[gnu::always_inline]] static D finish(I ki, D r) {
    const typename V::Pair e =
        V::pairs(reinterpret_cast<const double*>(exp_table), V::iand(ki, V::isplat(kExpN - 1)));
    const D scale = V::from_bits(V::iadd(V::bits(e.second), V::template shift_left<52 - 7>(ki)));
    const D r2 = V::mul(r, r);
    const D p23 = V::template muladd<M>(r, V::constant(kC3), V::constant(kC2));
    const D p45 = V::template muladd<M>(r, V::constant(kC5), V::constant(kC4));
    const D low = V::template muladd<M>(r2, p23, V::add(e.first, r));
    const D tmp = V::template muladd<M>(V::mul(r2, r2), p45, low);
    return V::template muladd<M>(scale, tmp, scale);
  }

  // exp of each lane of given. M is where glibc's build fuses: every muladd of the halves is one
  // FMA in the FMA build (read from the disassembly of __exp_fma) and a product then a sum in the
  // others; the plain products and sums are the same in both.
  [[gnu::always_inline]] static D lanes(D given) {
    const Paths p = paths(given);
    // Every lane on the main path, as nearly always: no lane to mask, to blend or to hand over.
    if (V::lanes(p.main) == (1 << V::kLanes) - 1) {
      const Reduced reduced = reduce(given);
      return finish(reduced.ki, reduced.r);
    }
    // Every other lane sees +0 on each path, which is exact there and raises no flag.
    const Reduced reduced = reduce(V::keep(given, p.main));
    const D fast = finish(reduced.ki, reduced.r);
    // 1 + x for the tiny lanes and for inf and NaN (+inf, a NaN quieted with its payload, the
    // invalid flag for a signaling one, as glibc's own sum gives them), +0 + 1 elsewhere.
    const Mask one_plus = V::either(p.tiny, p.not_finite);
    const D near_one = V::add(V::splat(1.0), V::keep(given, one_plus));
    const Mask minus_inf = V::equal(V::bits(given), V::isplat(kMinusInf));
    const D result = V::blend(minus_inf, V::blend(p.main, near_one, fast), V::zero());
    // The special lanes left, overflow and underflow: glibc's own answer from the untouched input.
    const int special = ~V::lanes(V::either(p.main, one_plus)) & ((1 << V::kLanes) - 1);
    return special_lanes<V, exp_of>(special, given, result);
  }
};

}  // namespace

}  // namespace quorvant::kernels
