// Vector exp for x86-64: glibc's exp (the algorithm of optimized-routines, in glibc since 2.29),
// four lanes at a time with AVX2 and eight with AVX-512F, in the two orders of evaluation that
// glibc's x86-64 builds of it use. Each gives, element for element, the bits of one build of the
// C library's exp:
//
//   exp_fused     the FMA build (glibc's __exp_fma, compiled -mfma -mavx2), with an FMA exactly
//                 where GCC contracted that build's products and sums
//   exp_unfused   the builds without FMA (SSE2 and AVX), every product and sum rounded
//
// Which of them the running libm matches is for the probe (probe.hpp) to find out. Lanes outside
// the main path (|x| >= 512, inf, NaN) are handed to the C library's exp itself, after the
// vector path has seen a harmless 0 in their place, so no lane raises a floating-point flag that
// the scalar call would not. The four-lane kernels need AVX2 and FMA, the eight-lane ones
// (*_avx512, and *_avx512x2 two registers at a time) AVX-512F. Every width is the one algorithm
// of exp_lanes.hpp over a lane type.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvant::kernels {

constexpr int kExpN = 128;  // table entries, 2^(i/N) for i = 0..N-1

// The table of exp_data.cpp: pairs (tail, bits) as glibc's __exp_data.tab holds them.
extern const std::uint64_t exp_table[2 * kExpN];

// A kernel: y[i] = f(x[i]) for i < n; y may be x.
using BlockFunction = void (*)(const double* x, double* y, std::size_t n);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORVANT_KERNELS_X86 1
void exp_fused(const double* x, double* y, std::size_t n);
void exp_unfused(const double* x, double* y, std::size_t n);
void exp_fused_avx512(const double* x, double* y, std::size_t n);
void exp_unfused_avx512(const double* x, double* y, std::size_t n);
// The eight-lane kernels two registers at a time (Avx512x2), as the formulas' lane loops run
// them: for the probe, which proves that arrangement too, and the tests.
void exp_fused_avx512x2(const double* x, double* y, std::size_t n);
void exp_unfused_avx512x2(const double* x, double* y, std::size_t n);
#endif

}  // namespace quorvant::kernels
