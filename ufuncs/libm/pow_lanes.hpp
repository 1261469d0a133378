// glibc's pow over four lanes in registers: pow_lanes<Fused> and pow_lanes<Unfused> (the orders
// of lanes_avx2.hpp) give, lane for lane, the bits of glibc's FMA build and of its builds without
// FMA. For the block functions of pow.hpp and for loops that keep a formula's values in lanes;
// include it only where every caller carries QUORVANT_FMA, as exp_avx2.cpp explains.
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
#include <cstdint>

#include "libm/exp_lanes.hpp"
#include "libm/lanes_avx2.hpp"
#include "libm/pow.hpp"

namespace quorvant::libm {

namespace {

constexpr std::int64_t kPowOff = 0x3fe6955500000000;
constexpr std::int64_t kPowNormal = 0x0010000000000000;  // the smallest normal x
constexpr std::int64_t kPowFinite = 0x7ff0000000000000;  // inf
constexpr std::int64_t kPowSmallY = 0x3be0000000000000;  // 2^-65
constexpr std::int64_t kPowLargeY = 0x43e0000000000000;  // 2^63

// log(x) as hi + tail, for lanes of positive normal x.
template <class M>
QUORVANT_FMA inline __m256d pow_log(__m256d x, __m256d& tail) {
  const PowLogData& d = pow_log_data;
  const __m256i ix = _mm256_castpd_si256(x);
  const __m256i tmp = _mm256_sub_epi64(ix, _mm256_set1_epi64x(kPowOff));
  // k = tmp >> 52, arithmetic, as log_avx2.cpp forms it: 2^52 + 2048 + k, exactly, less
  // 2^52 + 2048.
  const __m256i top = _mm256_srli_epi64(tmp, 52);
  const __m256d kd = _mm256_sub_pd(
      _mm256_castsi256_pd(_mm256_xor_si256(top, _mm256_set1_epi64x(0x4330000000000800))),
      _mm256_set1_pd(0x1p52 + 2048.0));
  const __m256i iz = _mm256_sub_epi64(ix, _mm256_slli_epi64(top, 52));
  const __m256d z = _mm256_castsi256_pd(iz);

  // One 32-byte entry per lane {invc, pad, logc, logctail}, transposed.
  alignas(32) std::uint64_t t[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(t), tmp);
  const __m256d e0 = _mm256_load_pd(&d.tab[(t[0] >> (52 - 7)) % kPowLogN].invc);
  const __m256d e1 = _mm256_load_pd(&d.tab[(t[1] >> (52 - 7)) % kPowLogN].invc);
  const __m256d e2 = _mm256_load_pd(&d.tab[(t[2] >> (52 - 7)) % kPowLogN].invc);
  const __m256d e3 = _mm256_load_pd(&d.tab[(t[3] >> (52 - 7)) % kPowLogN].invc);
  const __m256d low01 = _mm256_unpacklo_pd(e0, e1);  // invc0 invc1 logc0 logc1
  const __m256d low23 = _mm256_unpacklo_pd(e2, e3);
  const __m256d high01 = _mm256_unpackhi_pd(e0, e1);  // pad pad logctail0 logctail1
  const __m256d high23 = _mm256_unpackhi_pd(e2, e3);
  const __m256d invc = _mm256_permute2f128_pd(low01, low23, 0x20);
  const __m256d logc = _mm256_permute2f128_pd(low01, low23, 0x31);
  const __m256d logctail = _mm256_permute2f128_pd(high01, high23, 0x31);

  const __m256d a0 = _mm256_set1_pd(d.poly[0]);
  __m256d r;
  __m256d rhi;
  __m256d rlo;
  if constexpr (M::fused) {
    r = _mm256_fmsub_pd(z, invc, _mm256_set1_pd(1.0));
  } else {
    const __m256d zhi = _mm256_castsi256_pd(
        _mm256_and_si256(_mm256_add_epi64(iz, _mm256_set1_epi64x(std::int64_t{1} << 31)),
                         _mm256_set1_epi64x(-(std::int64_t{1} << 32))));
    rhi = _mm256_sub_pd(_mm256_mul_pd(zhi, invc), _mm256_set1_pd(1.0));
    rlo = _mm256_mul_pd(_mm256_sub_pd(z, zhi), invc);
    r = _mm256_add_pd(rhi, rlo);
  }
  const __m256d t1 = M::muladd(kd, _mm256_set1_pd(d.ln2hi), logc);
  const __m256d t2 = _mm256_add_pd(t1, r);
  const __m256d lo1 = M::muladd(kd, _mm256_set1_pd(d.ln2lo), logctail);
  const __m256d lo2 = _mm256_add_pd(_mm256_sub_pd(t1, t2), r);
  const __m256d ar = _mm256_mul_pd(a0, r);
  const __m256d ar2 = _mm256_mul_pd(r, ar);
  const __m256d ar3 = _mm256_mul_pd(r, ar2);
  __m256d hi;
  __m256d lo3;
  __m256d lo4;
  if constexpr (M::fused) {
    hi = _mm256_add_pd(t2, ar2);
    lo3 = _mm256_fmsub_pd(ar, r, ar2);
    lo4 = _mm256_add_pd(_mm256_sub_pd(t2, hi), ar2);
  } else {
    const __m256d arhi = _mm256_mul_pd(a0, rhi);
    const __m256d arhi2 = _mm256_mul_pd(rhi, arhi);
    hi = _mm256_add_pd(t2, arhi2);
    lo3 = _mm256_mul_pd(rlo, _mm256_add_pd(ar, arhi));
    lo4 = _mm256_add_pd(_mm256_sub_pd(t2, hi), arhi2);
  }
  const double* A = d.poly;
  const __m256d p =
      M::muladd(ar2,
                M::muladd(ar2, M::muladd(r, _mm256_set1_pd(A[6]), _mm256_set1_pd(A[5])),
                          M::muladd(r, _mm256_set1_pd(A[4]), _mm256_set1_pd(A[3]))),
                M::muladd(r, _mm256_set1_pd(A[2]), _mm256_set1_pd(A[1])));
  const __m256d sum = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(lo1, lo2), lo3), lo4);
  const __m256d lo = M::muladd(ar3, p, sum);
  const __m256d y = _mm256_add_pd(hi, lo);
  tail = _mm256_add_pd(_mm256_sub_pd(hi, y), lo);
  return y;
}

// y (hi + lo) as ehi + elo.
template <class M>
QUORVANT_FMA inline __m256d pow_product(__m256d y, __m256d hi, __m256d lo, __m256d& elo) {
  if constexpr (M::fused) {
    const __m256d ehi = _mm256_mul_pd(y, hi);
    elo = _mm256_fmadd_pd(y, lo, _mm256_fmsub_pd(hi, y, ehi));
    return ehi;
  } else {
    const __m256d mask = _mm256_castsi256_pd(_mm256_set1_epi64x(-(std::int64_t{1} << 27)));
    const __m256d yhi = _mm256_and_pd(y, mask);
    const __m256d lhi = _mm256_and_pd(hi, mask);
    const __m256d llo = _mm256_add_pd(_mm256_sub_pd(hi, lhi), lo);
    elo = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(y, yhi), lhi), _mm256_mul_pd(y, llo));
    return _mm256_mul_pd(yhi, lhi);
  }
}

// The first half of pow(x, y): y log(x) as ehi + elo, and the lanes on the main path. The lanes
// off it see x = y = 1 there (every step exact, no flag).
struct PowHalf {
  __m256d ehi;
  __m256d elo;
  __m256d main;
};

template <class M>
QUORVANT_FMA inline PowHalf pow_first(__m256d x, __m256d y) {
  const __m256i ix = _mm256_castpd_si256(x);
  const __m256i abs_iy =
      _mm256_and_si256(_mm256_castpd_si256(y), _mm256_set1_epi64x(0x7fffffffffffffff));
  // glibc's test, as unsigned differences: top12(x) - 1 < 0x7fe and |y| in [2^-65, 2^63).
  const __m256i main_x =
      below(_mm256_sub_epi64(ix, _mm256_set1_epi64x(kPowNormal)), kPowFinite - kPowNormal);
  const __m256i main_y =
      _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(kPowSmallY), abs_iy),
                          _mm256_cmpgt_epi64(_mm256_set1_epi64x(kPowLargeY), abs_iy));
  const __m256d main = _mm256_castsi256_pd(_mm256_and_si256(main_x, main_y));
  const __m256d one = _mm256_set1_pd(1.0);
  __m256d tail;
  const __m256d hi = pow_log<M>(_mm256_blendv_pd(one, x, main), tail);
  PowHalf half;
  half.ehi = pow_product<M>(_mm256_blendv_pd(one, y, main), hi, tail, half.elo);
  half.main = main;
  return half;
}

// The second half: exp(ehi + elo) on its main path, 1 + ehi below it, and for every other lane,
// and those off pow's main path, the C library's pow of the lane's own x and y.
template <class M>
QUORVANT_FMA inline __m256d pow_second(const PowHalf& half, __m256d x, __m256d y) {
  // Every lane off a path sees +0 on it.
  const ExpPaths paths = exp_paths(half.ehi);
  const __m256d exp_main = _mm256_castsi256_pd(paths.main);
  const __m256d exp_tiny = _mm256_castsi256_pd(paths.tiny);
  const ExpReduced reduced = exp_reduce<M>(_mm256_and_pd(half.ehi, exp_main));
  const __m256d r = _mm256_add_pd(reduced.r, _mm256_and_pd(half.elo, exp_main));
  const __m256d fast = exp_finish<M>(reduced.ki, r);
  const __m256d near_one = _mm256_add_pd(_mm256_set1_pd(1.0), _mm256_and_pd(half.ehi, exp_tiny));
  __m256d result = _mm256_blendv_pd(near_one, fast, exp_main);

  const int special =
      ~_mm256_movemask_pd(_mm256_and_pd(half.main, _mm256_or_pd(exp_main, exp_tiny))) & 0xf;
  if (special != 0) {
    alignas(32) double xs[4];
    alignas(32) double ys[4];
    alignas(32) double out[4];
    _mm256_store_pd(xs, x);
    _mm256_store_pd(ys, y);
    _mm256_store_pd(out, result);
    for (int lane = 0; lane < 4; ++lane) {
      if ((special >> lane & 1) != 0) {
        out[lane] = std::pow(xs[lane], ys[lane]);
      }
    }
    result = _mm256_load_pd(out);
  }
  return result;
}

// pow(x, y) lane by lane.
template <class M>
QUORVANT_FMA inline __m256d pow_lanes(__m256d x, __m256d y) {
  return pow_second<M>(pow_first<M>(x, y), x, y);
}

}  // namespace

}  // namespace quorvant::libm
