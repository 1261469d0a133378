// Vector log for x86-64: glibc's log (optimized-routines' algorithm, in glibc since 2.29), four
// lanes at a time with AVX2 and eight with AVX-512F (log_lanes.hpp over a lane type), in the
// orders of glibc's FMA build (log_fused) and of its builds without FMA (log_unfused), as exp.hpp
// does for exp. Lanes outside the two vector paths (x <= 0,
// subnormal x, inf, NaN) are handed to the C library's log, after the vector paths have seen a
// harmless 1 in their place.
#pragma once

#include <cstddef>

#include "kernels/exp.hpp"

namespace quorvant::kernels {

constexpr int kLogN = 128;

struct LogData {
  double ln2hi;
  double ln2lo;
  double poly[5];    // A[0..4]
  double poly1[11];  // B[0..10]
  struct {
    double invc, logc;
  } tab[kLogN];
  struct {
    double chi, clo;
  } tab2[kLogN];
};

extern const LogData log_data;

#ifdef QUORVANT_KERNELS_X86
void log_fused(const double* x, double* y, std::size_t n);
void log_unfused(const double* x, double* y, std::size_t n);
void log_fused_avx512(const double* x, double* y, std::size_t n);
void log_unfused_avx512(const double* x, double* y, std::size_t n);
void log_fused_avx512x2(const double* x, double* y, std::size_t n);
void log_unfused_avx512x2(const double* x, double* y, std::size_t n);
#endif

}  // namespace quorvant::kernels
