// Double4, four doubles in one AVX2 register, the number type the lane loops instantiate the
// steps of src/steps/ with: each operator is the step's IEEE-754 operation on every lane, rounded
// as the scalar one is, so each lane gives the bits and flags of the scalar step by construction.
// It holds what the steps use and no more: + - * /, unary minus, doubles as constants, and for
// the quiet comparisons and the branch of a step a Mask4.
//
// A branch (if (isnan(q))) on a Mask4 whose lanes agree is taken by all four together. Lanes
// that disagree cannot take both branches: the conversion then notes the divergence, with the
// floating-point flags as they stand (the operations before a branch are the same on every path,
// so their flags are the scalar steps' own), and the loop (loop.hpp) discards the four results,
// puts those flags back and runs the four elements through the scalar steps.
//
// Every function here is internal to each loop's source and carries the target attribute, but for
// the note of a divergence, which needs no AVX: none is emitted with AVX2 instructions for a
// caller that runs without AVX2.
#pragma once

#include "libm/lanes_avx2.hpp"

namespace quorvant::lanes {

namespace {

// Where a group of four lanes went two ways: set by Mask4's conversion, read and cleared by the
// loop after each group. Per thread, since numpy may run loops on several threads at once.
struct Divergence {
  bool seen;
  unsigned csr;  // MXCSR, flags included, when it was first seen in the group
};

thread_local Divergence divergence;

class Mask4 {
 public:
  QUORVANT_FMA explicit Mask4(__m256d bits) : bits_(bits) {}
  QUORVANT_FMA __m256d bits() const { return bits_; }
  QUORVANT_FMA int lanes() const { return _mm256_movemask_pd(bits_); }

  QUORVANT_FMA explicit operator bool() const {
    const int set = lanes();
    if (set == 0xf) {
      return true;
    }
    if (set != 0) {
      diverged();
    }
    return false;
  }

 private:
  [[gnu::cold, gnu::noinline]] static void diverged() {
    if (!divergence.seen) {
      divergence = {true, _mm_getcsr()};
    }
  }

  __m256d bits_;
};

class Double4 {
 public:
  QUORVANT_FMA explicit Double4(__m256d v) : v_(v) {}
  // A double constant of a step, on every lane.
  QUORVANT_FMA Double4(double c) : v_(_mm256_set1_pd(c)) {}  // NOLINT(google-explicit-constructor)
  QUORVANT_FMA __m256d v() const { return v_; }

 private:
  __m256d v_;
};

QUORVANT_FMA inline Double4 operator+(Double4 a, Double4 b) {
  return Double4(_mm256_add_pd(a.v(), b.v()));
}
QUORVANT_FMA inline Double4 operator-(Double4 a, Double4 b) {
  return Double4(_mm256_sub_pd(a.v(), b.v()));
}
QUORVANT_FMA inline Double4 operator*(Double4 a, Double4 b) {
  return Double4(_mm256_mul_pd(a.v(), b.v()));
}
QUORVANT_FMA inline Double4 operator/(Double4 a, Double4 b) {
  return Double4(_mm256_div_pd(a.v(), b.v()));
}
// The sign flipped, as the scalar negation does: exact, no flag, NaN payloads kept.
QUORVANT_FMA inline Double4 operator-(Double4 a) {
  return Double4(_mm256_xor_pd(a.v(), _mm256_set1_pd(-0.0)));
}

QUORVANT_FMA inline Double4 fabs(Double4 a) {
  return Double4(_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v()));
}
// Quiet, as std::isnan: a NaN raises no invalid flag.
QUORVANT_FMA inline Mask4 isnan(Double4 a) {
  return Mask4(_mm256_cmp_pd(a.v(), a.v(), _CMP_UNORD_Q));
}
// Quiet, as std::isgreater.
QUORVANT_FMA inline Mask4 isgreater(Double4 a, Double4 b) {
  return Mask4(_mm256_cmp_pd(a.v(), b.v(), _CMP_GT_OQ));
}
// x where keep is set, +0.0 elsewhere.
QUORVANT_FMA inline Double4 masked(Double4 x, Mask4 keep) {
  return Double4(_mm256_and_pd(x.v(), keep.bits()));
}

}  // namespace

}  // namespace quorvant::lanes
