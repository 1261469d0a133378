// glibc's pow over the lanes of one register of a lane type V: PowLanes<V, Fused> and
// PowLanes<V, Unfused> give, lane for lane, the bits of glibc's FMA build and of its builds
// without FMA. For the block functions of pow.hpp and for loops that keep a formula's values in
// lanes, inlined into callers that carry V's target attribute (lanes.hpp).
//
// The algorithm is optimized-routines' math/pow.c, glibc's sysdeps/ieee754/dbl-64/e_pow.c, with
// the table pow_data.cpp (N = 128, POW_LOG_POLY_ORDER 8) and exp's (exp_lanes.hpp):
//   main path: x positive and normal (top12(x) - 1 < 0x7fe), 2^-65 <= |y| < 2^63
//   log: x = 2^k z, tmp = bits(x) - OFF, OFF = 0x3fe6955500000000, i = the 7 bits of tmp below
//     its exponent; r = z invc - 1; t1 = k ln2hi + logc, t2 = t1 + r, lo1 = k ln2lo + logctail,
//     lo2 = t1 - t2 + r; ar = A0 r, ar2 = r ar, ar3 = r ar2; hi = t2 + ar2,
//     lo3 = ar r - ar2 (exact), lo4 = t2 - hi + ar2;
//     p = ar3 (A1 + r A2 + ar2 (A3 + r A4 + ar2 (A5 + r A6))); lo = lo1 + lo2 + lo3 + lo4 + p;
//     log = hi + lo, tail = hi - log + lo
//   product: ehi = y log, elo = y tail + (y log - ehi) (exact)
//   exp(ehi + elo): exp's main path for 2^-54 <= |ehi| < 512 with elo added to its r, 1 + ehi
//     below it; above it (overflow, underflow, subnormal results) is glibc's special case.
// The builds without FMA split z, y and log at 32 and 27 bits instead of the exact products:
//   zhi = z rounded to 20 bits, rhi = zhi invc - 1, rlo = (z - zhi) invc, r = rhi + rlo,
//   arhi = A0 rhi, hi = t2 + rhi arhi, lo3 = rlo (ar + arhi), lo4 = t2 - hi + rhi arhi;
//   yhi, lhi = y, log with the low 27 bits cleared, ehi = yhi lhi,
//   elo = (y - yhi) lhi + y (log - lhi + tail).
// Where the FMA build fuses (read from the disassembly of __ieee754_pow_fma): k ln2hi + logc,
// k ln2lo + logctail, z invc - 1, A1 + r A2, A3 + r A4, A5 + r A6, ar r - ar2, the two steps
// in ar2, the sum lo1 + lo2 + lo3 + lo4 with ar3 p added, y log - ehi, y tail + that, and exp's
// seven. Each muladd below is one of those.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "kernels/exp_lanes.hpp"
#include "kernels/lanes.hpp"
#include "kernels/pow.hpp"

namespace quorvant::kernels {

namespace {

constexpr std::int64_t kPowOff = 0x3fe6955500000000;
constexpr std::int64_t kPowNormal = 0x0010000000000000;  // the smallest normal x
constexpr std::int64_t kPowFinite = 0x7ff0000000000000;  // inf
constexpr std::int64_t kPowSmallY = 0x3be0000000000000;  // 2^-65
constexpr std::int64_t kPowLargeY = 0x43e0000000000000;  // 2^63

template <class V, class M>
struct PowLanes {
  using D = typename V::D;
  using I = typename V::I;
  using Mask = typename V::Mask;
  using Exp = ExpLanes<V, M>;

  [[gnu::always_inline]] static D muladd(D a, D b, D c) { return V::template muladd<M>(a, b, c); }

  // log(x) as hi + tail, for lanes of positive normal x.
  [[gnu::always_inline]] static D log(D x, D& tail) {
    const PowLogData& d = pow_log_data;
    const I ix = V::bits(x);
    const I tmp = V::isub(ix, V::isplat(kPowOff));
    // k = tmp >> 52, arithmetic, as log_lanes.hpp forms it: 2^52 + 2048 + k, exactly, less
    // 2^52 + 2048.
    const I top = V::template shift_right<52>(tmp);
    const D kd = V::sub(V::from_bits(V::ixor(top, V::isplat(0x4330000000000800))),
                        V::splat(0x1p52 + 2048.0));
    const I iz = V::isub(ix, V::template shift_left<52>(top));
    const D z = V::from_bits(iz);

    // One 32-byte entry per lane {invc, pad, logc, logctail}.
    const typename V::Quad e = V::quads(
        &d.tab[0].invc, V::iand(V::template shift_right<52 - 7>(tmp), V::isplat(kPowLogN - 1)));
    const D invc = e.first;
    const D logc = e.third;
    const D logctail = e.fourth;

    const D a0 = V::splat(d.poly[0]);
    D r;
    D rhi;
    D rlo;
    if constexpr (M::fused) {
      r = V::fmsub(z, invc, V::splat(1.0));
    } else {
      const D zhi = V::from_bits(V::iand(V::iadd(iz, V::isplat(std::int64_t{1} << 31)),
                                         V::isplat(-(std::int64_t{1} << 32))));
      rhi = V::sub(V::mul(zhi, invc), V::splat(1.0));
      rlo = V::mul(V::sub(z, zhi), invc);
      r = V::add(rhi, rlo);
    }
    const D t1 = muladd(kd, V::splat(d.ln2hi), logc);
    const D t2 = V::add(t1, r);
    const D lo1 = muladd(kd, V::splat(d.ln2lo), logctail);
    const D lo2 = V::add(V::sub(t1, t2), r);
    const D ar = V::mul(a0, r);
    const D ar2 = V::mul(r, ar);
    const D ar3 = V::mul(r, ar2);
    D hi;
    D lo3;
    D lo4;
    if constexpr (M::fused) {
      hi = V::add(t2, ar2);
      lo3 = V::fmsub(ar, r, ar2);
      lo4 = V::add(V::sub(t2, hi), ar2);
    } else {
      const D arhi = V::mul(a0, rhi);
      const D arhi2 = V::mul(rhi, arhi);
      hi = V::add(t2, arhi2);
      lo3 = V::mul(rlo, V::add(ar, arhi));
      lo4 = V::add(V::sub(t2, hi), arhi2);
    }
    const double* A = d.poly;
    const D p = muladd(ar2,
                       muladd(ar2, muladd(r, V::splat(A[6]), V::splat(A[5])),
                              muladd(r, V::splat(A[4]), V::splat(A[3]))),
                       muladd(r, V::splat(A[2]), V::splat(A[1])));
    const D sum = V::add(V::add(V::add(lo1, lo2), lo3), lo4);
    const D lo = muladd(ar3, p, sum);
    const D y = V::add(hi, lo);
    tail = V::add(V::sub(hi, y), lo);
    return y;
  }

  // y (hi + lo) as ehi + elo.
  [[gnu::always_inline]] static D product(D y, D hi, D lo, D& elo) {
    if constexpr (M::fused) {
      const D ehi = V::mul(y, hi);
      elo = V::fmadd(y, lo, V::fmsub(hi, y, ehi));
      return ehi;
    } else {
      const I mask = V::isplat(-(std::int64_t{1} << 27));
      const D yhi = V::bit_and(y, mask);
      const D lhi = V::bit_and(hi, mask);
      const D llo = V::add(V::sub(hi, lhi), lo);
      elo = V::add(V::mul(V::sub(y, yhi), lhi), V::mul(y, llo));
      return V::mul(yhi, lhi);
    }
  }

  // The first half of pow(x, y): y log(x) as ehi + elo, and the lanes on the main path. The lanes
  // off it see x = y = 1 there (every step exact, no flag).
  struct Half {
    D ehi;
    D elo;
    Mask main;
  };

  [[gnu::always_inline]] static Half first(D x, D y) {
    const I ix = V::bits(x);
    const I abs_iy = V::iand(V::bits(y), V::isplat(0x7fffffffffffffff));
    // glibc's test, as unsigned differences: top12(x) - 1 < 0x7fe and |y| in [2^-65, 2^63).
    const Mask main_x = V::below(V::isub(ix, V::isplat(kPowNormal)), kPowFinite - kPowNormal);
    const Mask main_y = V::and_not(V::greater(V::isplat(kPowSmallY), abs_iy),
                                   V::greater(V::isplat(kPowLargeY), abs_iy));
    const Mask main = V::both(main_x, main_y);
    Half half;
    half.main = main;
    D tail;
    if (V::lanes(main) == (1 << V::kLanes) - 1) {  // as nearly always: no lane to mask
      const D hi = log(x, tail);
      half.ehi = product(y, hi, tail, half.elo);
      return half;
    }
    const D one = V::splat(1.0);
    const D hi = log(V::blend(main, one, x), tail);
    half.ehi = product(V::blend(main, one, y), hi, tail, half.elo);
    return half;
  }

  // The second half: exp(ehi + elo) on its main path, 1 + ehi below it, and for every other lane,
  // and those off pow's main path, the C library's pow of the lane's own x and y.
  [[gnu::always_inline]] static D second(const Half& half, D x, D y) {
    const typename Exp::Paths paths = Exp::paths(half.ehi);
    constexpr int kAll = (1 << V::kLanes) - 1;
    if ((V::lanes(half.main) & V::lanes(paths.main)) == kAll) {  // no lane to mask or hand over
      const typename Exp::Reduced reduced = Exp::reduce(half.ehi);
      return Exp::finish(reduced.ki, V::add(reduced.r, half.elo));
    }
    // Every lane off a path sees +0 on it.
    const typename Exp::Reduced reduced = Exp::reduce(V::keep(half.ehi, paths.main));
    const D r = V::add(reduced.r, V::keep(half.elo, paths.main));
    const D fast = Exp::finish(reduced.ki, r);
    const D near_one = V::add(V::splat(1.0), V::keep(half.ehi, paths.tiny));
    D result = V::blend(paths.main, near_one, fast);

    const int special =
        ~V::lanes(V::both(half.main, V::either(paths.main, paths.tiny))) & ((1 << V::kLanes) - 1);
    if (special != 0) {
      double xs[V::kLanes];
      double ys[V::kLanes];
      double out[V::kLanes];
      V::store(xs, x);
      V::store(ys, y);
      V::store(out, result);
      for (int lane = 0; lane < V::kLanes; ++lane) {
        if ((special >> lane & 1) != 0) {
          out[lane] = std::pow(xs[lane], ys[lane]);
        }
      }
      result = V::load(out);
    }
    return result;
  }

  // pow(x, y) lane by lane.
  [[gnu::always_inline]] static D lanes(D x, D y) { return second(first(x, y), x, y); }

  // out[i] = pow(x[i], y[i]) for i < n, out possibly x or y: the whole registers in runs of
  // sixteen, the first halves of a run and then its second halves, so that the long chains of one
  // register overlap those of the next (a single pass leaves the core waiting on each chain); the
  // last part of one beside x = y = 1. Each register's inputs are read again, and its special
  // lanes evaluated, before it is written.
  [[gnu::always_inline]] static void block(const double* x, const double* y, double* out,
                                           std::size_t n) {
    constexpr auto kLanes = static_cast<std::size_t>(V::kLanes);
    constexpr std::size_t kRun = 16;
    const std::size_t whole = n / kLanes;
    Half halves[kRun];
    for (std::size_t start = 0; start < whole; start += kRun) {
      const std::size_t count = whole - start < kRun ? whole - start : kRun;
      for (std::size_t j = 0; j < count; ++j) {
        const std::size_t i = kLanes * (start + j);
        halves[j] = first(V::load(x + i), V::load(y + i));
      }
      for (std::size_t j = 0; j < count; ++j) {
        const std::size_t i = kLanes * (start + j);
        V::store(out + i, second(halves[j], V::load(x + i), V::load(y + i)));
      }
    }
    const std::size_t i = kLanes * whole;
    if (i < n) {
      double xs[kLanes];
      double ys[kLanes];
      double result[kLanes];
      for (std::size_t j = 0; j < kLanes; ++j) {
        xs[j] = i + j < n ? x[i + j] : 1.0;
        ys[j] = i + j < n ? y[i + j] : 1.0;
      }
      V::store(result, lanes(V::load(xs), V::load(ys)));
      for (std::size_t j = i; j < n; ++j) {
        out[j] = result[j - i];
      }
    }
  }
};

}  // namespace

}  // namespace quorvant::kernels
