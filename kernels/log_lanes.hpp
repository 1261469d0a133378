// glibc's log on the lanes of one register of a lane type V, in the order M of one of its builds,
// as exp_lanes.hpp is for exp: what the block kernels of log_avx2.cpp and log_avx512.cpp and the
// lane loops of the formulas all inline. The algorithm is optimized-routines' math/log.c, glibc's
// sysdeps/ieee754/dbl-64/e_log.c, with N = 128, LOG_POLY_ORDER 6 and LOG_POLY1_ORDER 12:
//
// near 1, x in [1 - 2^-4, 1 + 0x1.09p-4): log(1) = +0 in every rounding mode; else r = x - 1,
//   y = r3 (B1 + r B2 + r2 B3 + r3 (B4 + r B5 + r2 B6 + r3 (B7 + r B8 + r2 B9 + r3 B10))),
//   rhi = r + r 2^27 - r 2^27, rlo = r - rhi, w = rhi rhi B0, hi = r + w,
//   lo = r - hi + w + B0 rlo (rhi + r), log(x) = y + lo + hi;
// elsewhere, x = 2^k z with z in [OFF, 2 OFF), OFF = 0x3fe6000000000000, and i = the top 7 bits
//   of z's mantissa above OFF: r = z invc - 1 (FMA build) or (z - chi - clo) invc (unfused),
//   w = k ln2hi + logc, hi = w + r, lo = w - hi + r + k ln2lo,
//   log(x) = lo + r2 A0 + r r2 (A1 + r A2 + r2 (A3 + r A4)) + hi.
// Where the FMA build fuses (read from the disassembly of __log_fma): on the table path
// k ln2hi + logc, z invc - 1, A1 + r A2, A3 + r A4, (w - hi + r) + k ln2lo, lo + r2 A0,
// (A1 + r A2) + r2 (A3 + r A4) and + r r2 (...); near 1 the polynomial's nine, the products by
// 2^27 and by rhi rhi B0 (exact either way), lo + (B0 rlo)(rhi + r), and y = r3 q with the
// following + lo. Each muladd below is one of those.
#pragma once

#include <cmath>
#include <cstdint>

#include "kernels/lanes.hpp"
#include "kernels/log.hpp"

namespace quorvant::kernels {

namespace {

// The C library's log, for the special lanes.
inline double log_of(double x) { return std::log(x); }

constexpr std::int64_t kOff = 0x3fe6000000000000;
constexpr std::int64_t kNearLo = 0x3fee000000000000;  // 1 - 2^-4
constexpr std::int64_t kNearHi = 0x3ff1090000000000;  // 1 + 0x1.09p-4
constexpr std::int64_t kOne = 0x3ff0000000000000;
constexpr std::int64_t kTiny = 0x0010000000000000;  // the smallest normal
constexpr std::int64_t kInf = 0x7ff0000000000000;

template <class V, class M>
struct LogLanes {
  using D = typename V::D;
  using I = typename V::I;
  using Mask = typename V::Mask;

  [[gnu::always_inline]] static D muladd(D a, D b, D c) { return V::template muladd<M>(a, b, c); }

  // The path near 1 for the lanes of x (the others hold 1.0 and give +0 exactly).
  [[gnu::always_inline]] static D near_one(D x) {
    const double* B = log_data.poly1;
    const D r = V::sub(x, V::splat(1.0));
    const D r2 = V::mul(r, r);
    const D r3 = V::mul(r, r2);
    const D inner = muladd(r3, V::splat(B[10]),
                           muladd(r2, V::splat(B[9]), muladd(r, V::splat(B[8]), V::splat(B[7]))));
    const D mid =
        muladd(r3, inner, muladd(r2, V::splat(B[6]), muladd(r, V::splat(B[5]), V::splat(B[4]))));
    const D q =
        muladd(r3, mid, muladd(r2, V::splat(B[3]), muladd(r, V::splat(B[2]), V::splat(B[1]))));
    const D w27 = V::mul(r, V::splat(0x1p27));
    const D rhi = V::sub(V::add(r, w27), w27);
    const D rlo = V::sub(r, rhi);
    const D w = V::mul(V::mul(rhi, rhi), V::splat(B[0]));
    const D hi = V::add(r, w);
    D lo = V::add(V::sub(r, hi), w);
    lo = muladd(V::mul(V::splat(B[0]), rlo), V::add(rhi, r), lo);
    const D y = muladd(q, r3, lo);  // r3 * q, then + lo: one fma in the FMA build
    return V::add(y, hi);
  }

  // The table path for the lanes of x (the others hold 1.0).
  [[gnu::always_inline]] static D table(D x) {
    const double* A = log_data.poly;
    const I ix = V::bits(x);
    const I tmp = V::isub(ix, V::isplat(kOff));
    // k = tmp >> 52, arithmetic: AVX2 has no 64-bit arithmetic shift, so the 12 bits go into a
    // double's mantissa with their sign bit flipped: 2^52 + 2048 + k, exactly.
    const I top = V::template shift_right<52>(tmp);
    const D biased = V::from_bits(V::ixor(top, V::isplat(0x4330000000000800)));
    const D kd = V::sub(biased, V::splat(0x1p52 + 2048.0));
    const D z = V::from_bits(V::isub(ix, V::template shift_left<52>(top)));
    const I i = V::iand(V::template shift_right<52 - 7>(tmp), V::isplat(kLogN - 1));
    const typename V::Pair c = V::pairs(&log_data.tab[0].invc, i);  // invc, logc
    D r;
    if constexpr (M::fused) {
      r = V::fmsub(z, c.first, V::splat(1.0));
    } else {
      const typename V::Pair c2 = V::pairs(&log_data.tab2[0].chi, i);  // chi, clo
      r = V::mul(V::sub(V::sub(z, c2.first), c2.second), c.first);
    }
    const D w = muladd(kd, V::splat(log_data.ln2hi), c.second);
    const D hi = V::add(w, r);
    const D lo = muladd(kd, V::splat(log_data.ln2lo), V::add(V::sub(w, hi), r));
    const D r2 = V::mul(r, r);
    const D p = muladd(r2, muladd(r, V::splat(A[4]), V::splat(A[3])),
                       muladd(r, V::splat(A[2]), V::splat(A[1])));
    const D y = muladd(V::mul(r, r2), p, muladd(r2, V::splat(A[0]), lo));
    return V::add(y, hi);
  }

  // log of each lane of given. A register whose lanes all take one path computes that path only;
  // one that mixes them computes both and blends.
  [[gnu::always_inline]] static D lanes(D given) {
    const I ix = V::bits(given);
    const D one = V::splat(1.0);
    // ix - lo < hi - lo, as glibc tests it.
    const Mask near = V::below(V::isub(ix, V::isplat(kNearLo)), kNearHi - kNearLo);
    // Positive, normal and finite: ix - tiny < inf - tiny.
    const Mask normal = V::below(V::isub(ix, V::isplat(kTiny)), kInf - kTiny);
    const Mask far = V::and_not(near, normal);
    const int near_lanes = V::lanes(near);
    const int far_lanes = V::lanes(far);
    // log(1) is +0, also when rounding downward; r = 0 would give -0 there.
    const Mask exact_one = V::equal(ix, V::isplat(kOne));
    constexpr int kAll = (1 << V::kLanes) - 1;
    D result = V::zero();
    if (near_lanes == kAll) {  // one path for every lane: nothing to mask or to blend
      result = near_one(given);
    } else if (far_lanes == kAll) {
      result = table(given);
    } else {
      if (near_lanes != 0) {
        result = V::blend(near, result, near_one(V::blend(near, one, given)));
      }
      if (far_lanes != 0) {
        result = V::blend(far, result, table(V::blend(far, one, given)));
      }
    }
    result = V::blend(exact_one, result, V::zero());
    const int special = ~(near_lanes | far_lanes) & ((1 << V::kLanes) - 1);
    return special_lanes<V, log_of>(special, given, result);
  }
};

}  // namespace

}  // namespace quorvant::kernels
