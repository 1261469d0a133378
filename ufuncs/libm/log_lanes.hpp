// glibc's log on the four lanes of one register, in the order M of one of its builds, as
// exp_lanes.hpp is for exp: what the block kernels of log_avx2.cpp and the lane loops of the
// formulas both inline. The algorithm is optimized-routines' math/log.c, glibc's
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

#include "libm/lanes_avx2.hpp"
#include "libm/log.hpp"

namespace quorvant::libm {

namespace {

// The C library's log, for the special lanes.
inline double log_of(double x) { return std::log(x); }

constexpr std::int64_t kOff = 0x3fe6000000000000;
constexpr std::int64_t kNearLo = 0x3fee000000000000;  // 1 - 2^-4
constexpr std::int64_t kNearHi = 0x3ff1090000000000;  // 1 + 0x1.09p-4
constexpr std::int64_t kOne = 0x3ff0000000000000;
constexpr std::int64_t kTiny = 0x0010000000000000;  // the smallest normal
constexpr std::int64_t kInf = 0x7ff0000000000000;

QUORVANT_FMA inline __m256d splat(double v) { return _mm256_set1_pd(v); }

// The path near 1 for the lanes of x (the others hold 1.0 and give +0 exactly).
template <class M>
QUORVANT_FMA inline __m256d near_one(__m256d x) {
  const double* B = log_data.poly1;
  const __m256d r = _mm256_sub_pd(x, splat(1.0));
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d r3 = _mm256_mul_pd(r, r2);
  const __m256d inner = M::muladd(
      r3, splat(B[10]), M::muladd(r2, splat(B[9]), M::muladd(r, splat(B[8]), splat(B[7]))));
  const __m256d mid =
      M::muladd(r3, inner, M::muladd(r2, splat(B[6]), M::muladd(r, splat(B[5]), splat(B[4]))));
  const __m256d q =
      M::muladd(r3, mid, M::muladd(r2, splat(B[3]), M::muladd(r, splat(B[2]), splat(B[1]))));
  const __m256d w27 = _mm256_mul_pd(r, splat(0x1p27));
  const __m256d rhi = _mm256_sub_pd(_mm256_add_pd(r, w27), w27);
  const __m256d rlo = _mm256_sub_pd(r, rhi);
  const __m256d w = _mm256_mul_pd(_mm256_mul_pd(rhi, rhi), splat(B[0]));
  const __m256d hi = _mm256_add_pd(r, w);
  __m256d lo = _mm256_add_pd(_mm256_sub_pd(r, hi), w);
  lo = M::muladd(_mm256_mul_pd(splat(B[0]), rlo), _mm256_add_pd(rhi, r), lo);
  const __m256d y = M::muladd(q, r3, lo);  // r3 * q, then + lo: one fma in the FMA build
  return _mm256_add_pd(y, hi);
}

// The table path for the lanes of x (the others hold 1.0).
template <class M>
QUORVANT_FMA inline __m256d table(__m256d x) {
  const double* A = log_data.poly;
  const __m256i ix = _mm256_castpd_si256(x);
  const __m256i tmp = _mm256_sub_epi64(ix, _mm256_set1_epi64x(kOff));
  // k = tmp >> 52, arithmetic: AVX2 has no 64-bit arithmetic shift, so the 12 bits go into a
  // double's mantissa with their sign bit flipped: 2^52 + 2048 + k, exactly.
  const __m256i top = _mm256_srli_epi64(tmp, 52);
  const __m256d biased =
      _mm256_castsi256_pd(_mm256_xor_si256(top, _mm256_set1_epi64x(0x4330000000000800)));
  const __m256d kd = _mm256_sub_pd(biased, splat(0x1p52 + 2048.0));
  const __m256i iz = _mm256_sub_epi64(ix, _mm256_slli_epi64(top, 52));
  const __m256d z = _mm256_castsi256_pd(iz);
  alignas(32) std::uint64_t t[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(t), tmp);
  alignas(32) double invc[4];
  alignas(32) double logc[4];
  alignas(32) double chi[4];
  alignas(32) double clo[4];
  for (int lane = 0; lane < 4; ++lane) {
    const std::uint64_t i = (t[lane] >> (52 - 7)) % kLogN;
    invc[lane] = log_data.tab[i].invc;
    logc[lane] = log_data.tab[i].logc;
    if constexpr (!M::fused) {
      chi[lane] = log_data.tab2[i].chi;
      clo[lane] = log_data.tab2[i].clo;
    }
  }
  __m256d r;
  if constexpr (M::fused) {
    r = _mm256_fmsub_pd(z, _mm256_load_pd(invc), splat(1.0));
  } else {
    r = _mm256_mul_pd(_mm256_sub_pd(_mm256_sub_pd(z, _mm256_load_pd(chi)), _mm256_load_pd(clo)),
                      _mm256_load_pd(invc));
  }
  const __m256d w = M::muladd(kd, splat(log_data.ln2hi), _mm256_load_pd(logc));
  const __m256d hi = _mm256_add_pd(w, r);
  const __m256d lo = M::muladd(kd, splat(log_data.ln2lo), _mm256_add_pd(_mm256_sub_pd(w, hi), r));
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d p =
      M::muladd(r2, M::muladd(r, splat(A[4]), splat(A[3])), M::muladd(r, splat(A[2]), splat(A[1])));
  const __m256d y = M::muladd(_mm256_mul_pd(r, r2), p, M::muladd(r2, splat(A[0]), lo));
  return _mm256_add_pd(y, hi);
}

// log of each lane of given.
template <class M>
QUORVANT_FMA inline __m256d log_lanes(__m256d given) {
  const __m256i ix = _mm256_castpd_si256(given);
  const __m256d one = splat(1.0);
  // ix - lo < hi - lo, as glibc tests it.
  const __m256i near = below(_mm256_sub_epi64(ix, _mm256_set1_epi64x(kNearLo)), kNearHi - kNearLo);
  // Positive, normal and finite: ix - tiny < inf - tiny.
  const __m256i normal = below(_mm256_sub_epi64(ix, _mm256_set1_epi64x(kTiny)), kInf - kTiny);
  const __m256i far = _mm256_andnot_si256(near, normal);
  const int near_lanes = _mm256_movemask_pd(_mm256_castsi256_pd(near));
  const int far_lanes = _mm256_movemask_pd(_mm256_castsi256_pd(far));
  // log(1) is +0, also when rounding downward; r = 0 would give -0 there.
  const __m256i exact_one = _mm256_cmpeq_epi64(ix, _mm256_set1_epi64x(kOne));
  __m256d result = _mm256_setzero_pd();
  if (near_lanes != 0) {
    const __m256d v = near_one<M>(_mm256_blendv_pd(one, given, _mm256_castsi256_pd(near)));
    result = _mm256_blendv_pd(result, v, _mm256_castsi256_pd(near));
  }
  if (far_lanes != 0) {
    const __m256d v = table<M>(_mm256_blendv_pd(one, given, _mm256_castsi256_pd(far)));
    result = _mm256_blendv_pd(result, v, _mm256_castsi256_pd(far));
  }
  result = _mm256_andnot_pd(_mm256_castsi256_pd(exact_one), result);
  const int special = ~(near_lanes | far_lanes) & 0xf;
  return special_lanes<log_of>(special, given, result);
}

}  // namespace

}  // namespace quorvant::libm
