// Double<V>, the doubles of the lanes of a lane type V (kernels/lanes.hpp): Double4 of four
// lanes (AVX2), Double16 of sixteen (two AVX-512F registers, Avx512x2). They are the number types
// the lane loops instantiate the steps of src/steps/ with: each operator is the step's IEEE-754
// operation on every lane, rounded as the scalar one is, so each lane gives the bits and flags of
// the scalar step by construction. They hold what the steps use and no more: + - * /, unary minus,
// doubles as constants, and for the quiet comparisons and the branch of a step a Mask<V>.
//
// A branch (if (isnan(q))) on a mask whose lanes agree is taken by all of them together. Lanes
// that disagree cannot take both branches at once: the conversion then notes where they parted,
// with the floating-point flags as they stand (the operations before a branch are the same on
// every path, so their flags are the scalar steps' own), and the lanes go on down the second
// branch. The loop (loop.hpp) then runs the group once more with that branch taken by every lane
// and keeps, lane by lane, the result of the branch it would have taken alone; where that cannot
// give the scalar steps' flags (a branch raised a flag) or the lanes parted twice otherwise, it
// puts the flags back and runs the elements through the scalar steps.
//
// The operators carry no target attribute: they call the lane type's functions, which do, and are
// always inlined into the steps, which the loops inline whole into functions that carry it (a
// vector passed between functions of which one has the attribute and one not would not arrive in
// the same register). The note of a parting needs no AVX.
#pragma once

#include <immintrin.h>

#include "kernels/lanes_avx2.hpp"
#include "kernels/lanes_avx512.hpp"

namespace quorvant::lanes {

namespace {

// Where a group's lanes went two ways: set by Mask's conversion, read and cleared by the loop
// after each group. Per thread, since numpy may run loops on several threads at once.
struct Divergence {
  bool seen;     // a branch parted the lanes
  bool again;    // the group runs again, each parted branch taken by every lane
  bool tangled;  // the lanes parted otherwise at another branch: the scalar steps settle it
  int lanes;     // the lanes that took the branch where they parted
  unsigned csr;  // MXCSR, flags included, where they first parted
};

thread_local Divergence divergence;

template <class V>
class Mask {
 public:
  using Bits = typename V::Mask;
  [[gnu::always_inline]] explicit Mask(Bits bits) : bits_(bits) {}
  [[gnu::always_inline]] Bits bits() const { return bits_; }
  [[gnu::always_inline]] int lanes() const { return V::lanes(bits_); }

  [[gnu::always_inline]] explicit operator bool() const {
    const int set = lanes();
    if (set == (1 << V::kLanes) - 1) {
      return true;
    }
    return set != 0 && parted(set);
  }

 private:
  // The branch for a group whose lanes disagree: the second on the first run, with the parting
  // noted; the first on the run again.
  [[gnu::cold, gnu::noinline]] static bool parted(int set) {
    Divergence& d = divergence;
    if (d.again || d.seen) {
      d.tangled = d.tangled || set != d.lanes;
      return d.again;
    }
    d.seen = true;
    d.lanes = set;
    d.csr = _mm_getcsr();
    return false;
  }

  Bits bits_;
};

template <class V>
class Double {
 public:
  using D = typename V::D;
  [[gnu::always_inline]] explicit Double(D v) : v_(v) {}
  // A double constant of a step, on every lane.
  [[gnu::always_inline]] Double(double c)
      : v_(V::splat(c)) {}  // NOLINT(google-explicit-constructor)
  [[gnu::always_inline]] D v() const { return v_; }

  [[gnu::always_inline]] friend Double operator+(Double a, Double b) {
    return Double(V::add(a.v_, b.v_));
  }
  [[gnu::always_inline]] friend Double operator-(Double a, Double b) {
    return Double(V::sub(a.v_, b.v_));
  }
  [[gnu::always_inline]] friend Double operator*(Double a, Double b) {
    return Double(V::mul(a.v_, b.v_));
  }
  [[gnu::always_inline]] friend Double operator/(Double a, Double b) {
    return Double(V::div(a.v_, b.v_));
  }
  // The sign flipped, as the scalar negation does: exact, no flag, NaN payloads kept.
  [[gnu::always_inline]] friend Double operator-(Double a) { return Double(V::flip_sign(a.v_)); }

  [[gnu::always_inline]] friend Double fabs(Double a) { return Double(V::abs(a.v_)); }
  // Quiet, as std::isnan: a NaN raises no invalid flag.
  [[gnu::always_inline]] friend Mask<V> isnan(Double a) {
    return Mask<V>(V::unordered(a.v_, a.v_));
  }
  // Quiet, as std::isgreater.
  [[gnu::always_inline]] friend Mask<V> isgreater(Double a, Double b) {
    return Mask<V>(V::greater_quiet(a.v_, b.v_));
  }
  // x where keep is set, +0.0 elsewhere.
  [[gnu::always_inline]] friend Double masked(Double x, Mask<V> keep) {
    return Double(V::keep(x.v_, keep.bits()));
  }

 private:
  D v_;
};

// The result of the branch each lane takes: if_true in the lanes set in lanes, else if_false.
template <class V>
[[gnu::always_inline]] inline Double<V> select(int lanes, Double<V> if_true, Double<V> if_false) {
  return Double<V>(V::blend(V::mask_of(lanes), if_false.v(), if_true.v()));
}

template <class V>
[[gnu::always_inline]] inline Mask<V> select(int lanes, Mask<V> if_true, Mask<V> if_false) {
  const typename V::Mask where = V::mask_of(lanes);
  return Mask<V>(V::either(V::both(where, if_true.bits()), V::and_not(where, if_false.bits())));
}

// A group's result held in memory, where the loops run a group whose lanes parted once more out
// of their own function: its doubles, or the lanes set of its mask.
struct Kept {
  alignas(64) double values[kernels::Avx512x2::kLanes];
  int set;
};

template <class V>
[[gnu::always_inline]] inline void keep(Kept& kept, Double<V> r) {
  V::store(kept.values, r.v());
}

template <class V>
[[gnu::always_inline]] inline void keep(Kept& kept, Mask<V> r) {
  kept.set = r.lanes();
}

// The result kept, as the type of like.
template <class V>
[[gnu::always_inline]] inline Double<V> kept_as(const Kept& kept, Double<V> /*like*/) {
  return Double<V>(V::load(kept.values));
}

template <class V>
[[gnu::always_inline]] inline Mask<V> kept_as(const Kept& kept, Mask<V> /*like*/) {
  return Mask<V>(V::mask_of(kept.set));
}

using Double4 = Double<kernels::Avx2>;
using Mask4 = Mask<kernels::Avx2>;
using Double16 = Double<kernels::Avx512x2>;
using Mask16 = Mask<kernels::Avx512x2>;

}  // namespace

}  // namespace quorvant::lanes
