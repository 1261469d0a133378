// Vector pow for x86-64: glibc's pow (optimized-routines' algorithm, in glibc since 2.29), four
// lanes at a time with AVX2 and eight with AVX-512F, in the order of glibc's FMA build
// (pow_fused) and of its builds without FMA (pow_unfused), as exp.hpp does for exp. Lanes off the
// main path (x not a positive normal number, |y| outside [2^-65, 2^63), or y log(x) of 512 and
// above in magnitude) are handed to the C library's pow with their own inputs, after the vector
// path has seen harmless values in their place. pow_lanes.hpp holds the evaluation over a lane
// type, for the lanes of a register.
#pragma once

#include <cstddef>

#include "kernels/exp.hpp"

namespace quorvant::kernels {

constexpr int kPowLogN = 128;

// glibc's __pow_log_data: log(x) = k ln2 + log(c) + log1p(z/c - 1), x = 2^k z.
struct PowLogData {
  double ln2hi;
  double ln2lo;
  double poly[7];  // A[0..6], scaled as the evaluation uses them
  // One entry is one aligned 32-byte load.
  struct alignas(32) Entry {
    double invc, pad, logc, logctail;
  } tab[kPowLogN];
};

extern const PowLogData pow_log_data;

// A kernel of two arguments: out[i] = f(x[i], y[i]) for i < n; out may be x or y.
using PairBlockFunction = void (*)(const double* x, const double* y, double* out, std::size_t n);

#ifdef QUORVANT_KERNELS_X86
void pow_fused(const double* x, const double* y, double* out, std::size_t n);
void pow_unfused(const double* x, const double* y, double* out, std::size_t n);
void pow_fused_avx512(const double* x, const double* y, double* out, std::size_t n);
void pow_unfused_avx512(const double* x, const double* y, double* out, std::size_t n);
// Two registers at a time, a pair of registers' lanes through PowLanes::lanes each, as the lane
// loops call it.
void pow_fused_avx512x2(const double* x, const double* y, double* out, std::size_t n);
void pow_unfused_avx512x2(const double* x, const double* y, double* out, std::size_t n);
#endif

}  // namespace quorvant::kernels
