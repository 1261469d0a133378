// What the kernels of exp, log and pow share over a lane type V: the two orders of glibc's builds,
// the scalar call for special lanes, and the walk over a block a register at a time. A lane type
// (Avx2 of lanes_avx2.hpp, four lanes; Avx512 of lanes_avx512.hpp, eight; Avx512x2, two of those
// registers side by side) holds kLanes, kWidth (the lanes of one register), the types D (the
// doubles of its lanes), I (their bits as 64-bit integers) and Mask (a set of lanes), and
// under the same names in each the operations the algorithms and the lane loops' number types
// (ufuncs/lanes/doubles.hpp) use:
//   splat, constant (from bits), isplat, zero; add, sub, mul, div, fmadd, fmsub, bit_and,
//   flip_sign, abs; unordered and greater_quiet (quiet comparisons);
//   bits and from_bits (reinterpretations), iadd, isub, iand, ixor, shift_right, shift_left;
//   greater and equal (signed), below (unsigned, against a constant); both, either, and_not
//   (~a & b), lanes (the set as bits 0 to kLanes - 1) and mask_of (the reverse), keep (x where
//   set, +0 elsewhere), blend (where ? where : otherwise); load, store (unaligned), load_bits
//   (64-bit integers, unaligned), from_int32s (the exact doubles of integers within 32 bits) and
//   store_bools (one byte per lane, 1 where the mask is set);
//   pairs and quads (table entries: a Pair of the two doubles of 16-byte entries, a Quad of the
//   first, third and fourth of 32-byte ones); muladd<M> (a * b + c in the order M).
// Each is one IEEE-754 operation per lane, or exact, so an algorithm written once over V gives the
// same bits at every width. The algorithms carry no target attribute: each is always inlined into
// a caller that carries its lane type's (a block kernel, a lane loop), so that it is compiled for
// that lane type's instructions and for no other.
#pragma once

#include <cstddef>

// Clang refuses a vector passed to or by a function built without the vector's instructions,
// even one that is always inlined into a function built with them, as the algorithms are; a
// vector inside a struct it lets pass. So for Clang the lane types wrap their registers, with
// conversions to and from the vectors the intrinsics take; for GCC they are the vectors, which
// it passes between the algorithms and the lane types' functions as they are (GCC would clear
// the upper half of a register it returns inside a struct, before vzeroupper).
#if defined(__clang__)
#define QUORVANT_LANE_REGISTER(Name, Vector, Target) \
  struct Name {                                      \
    Vector v;                                        \
    Name() = default;                                \
    Target Name(Vector x) : v(x) {}                  \
    Target operator Vector() const { return v; }     \
  }
#else
#define QUORVANT_LANE_REGISTER(Name, Vector, Target) using Name = Vector
#endif

namespace quorvant::kernels {

// a * b + c as glibc's FMA build computes it where GCC contracted it: one fused operation.
struct Fused {
  static constexpr bool fused = true;
};

// a * b + c as glibc's builds without FMA compute it: the product rounded, then the sum.
struct Unfused {
  static constexpr bool fused = false;
};

namespace {

// result with its lanes set in special replaced by Scalar of the untouched inputs given: glibc's
// own answer, flags and NaN payloads included.
template <class V, double (*Scalar)(double)>
[[gnu::always_inline]] inline typename V::D special_lanes(int special, typename V::D given,
                                                          typename V::D result) {
  if (special == 0) {
    return result;
  }
  double keep[V::kLanes];
  double y[V::kLanes];
  V::store(keep, given);
  V::store(y, result);
  for (int lane = 0; lane < V::kLanes; ++lane) {
    if ((special >> lane & 1) != 0) {
      y[lane] = Scalar(keep[lane]);
    }
  }
  return V::load(y);
}

// y[i] = Lanes(x[i]) over the block a register at a time, the last part of one beside copies of
// pad, an input whose every path is exact and raises no flag. y may be x: each register's inputs
// are read before its results are written.
template <class V, typename V::D (*Lanes)(typename V::D)>
[[gnu::always_inline]] inline void in_blocks(const double* x, double* y, std::size_t n,
                                             double pad) {
  constexpr auto kLanes = static_cast<std::size_t>(V::kLanes);
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    V::store(y + i, Lanes(V::load(x + i)));
  }
  if (i < n) {
    double in[kLanes];
    double out[kLanes];
    for (std::size_t j = 0; j < kLanes; ++j) {
      in[j] = i + j < n ? x[i + j] : pad;
    }
    V::store(out, Lanes(V::load(in)));
    for (std::size_t j = i; j < n; ++j) {
      y[j] = out[j - i];
    }
  }
}

// out[i] = Lanes(x[i], y[i]) over the block a register at a time, the last part of one beside
// x = y = 1, as in_blocks. out may be x or y.
template <class V, typename V::D (*Lanes)(typename V::D, typename V::D)>
[[gnu::always_inline]] inline void in_pair_blocks(const double* x, const double* y, double* out,
                                                  std::size_t n) {
  constexpr auto kLanes = static_cast<std::size_t>(V::kLanes);
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    V::store(out + i, Lanes(V::load(x + i), V::load(y + i)));
  }
  if (i < n) {
    double xs[kLanes];
    double ys[kLanes];
    double result[kLanes];
    for (std::size_t j = 0; j < kLanes; ++j) {
      xs[j] = i + j < n ? x[i + j] : 1.0;
      ys[j] = i + j < n ? y[i + j] : 1.0;
    }
    V::store(result, Lanes(V::load(xs), V::load(ys)));
    for (std::size_t j = i; j < n; ++j) {
      out[j] = result[j - i];
    }
  }
}

}  // namespace

}  // namespace quorvant::kernels
