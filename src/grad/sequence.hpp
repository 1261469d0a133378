// The partials of a formula over sequences, one direction at a time: every element of a sequence
// is a parameter of its own, so the passes carry one tangent each (Dual<1>) instead of as many
// as there are elements, and each pass runs the very steps of the value. The tangents of a pass
// are those that a pass over all directions at once would give, rule for rule.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "grad/dual.hpp"

namespace quorvant::grad {

using Dual1 = Dual<1>;

// No element or parameter: the direction of the pass that gives the value.
inline constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// A caller's sequence (a std::vector<double>, a row of an array) read as constants, but for the
// element `seed`, whose tangent is 1: the sequence type of the steps for a pass.
template <class Seq>
class Seeded {
 public:
  Seeded(const Seq& values, std::size_t seed) noexcept : values_(values), seed_(seed) {}
  [[nodiscard]] std::size_t size() const noexcept { return values_.size(); }
  Dual1 operator[](std::size_t i) const noexcept {
    return i == seed_ ? Dual1::seeded(values_[i], 0) : Dual1(values_[i]);
  }

 private:
  const Seq& values_;
  std::size_t seed_;
};

// The direction of a pass: the formula's parameter `parameter` (counted from 0 in its order), and
// for a sequence its element `element`; none for the pass that gives the value.
struct Direction {
  std::size_t parameter = kNone;
  std::size_t element = 0;

  static Direction none() noexcept { return {}; }
  [[nodiscard]] Dual1 scalar(std::size_t k, double x) const noexcept {
    return k == parameter ? Dual1::seeded(x, 0) : Dual1(x);
  }
  template <class Seq>
  [[nodiscard]] Seeded<Seq> sequence(std::size_t k, const Seq& xs) const noexcept {
    return Seeded<Seq>(xs, k == parameter ? element : kNone);
  }
};

// The partials along each of the n elements of the sequence parameter k, in index order.
template <class Pass>
std::vector<double> partials(const Pass& pass, std::size_t k, std::size_t n) {
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = pass(Direction{k, i}).d[0];
  }
  return out;
}

}  // namespace quorvant::grad
