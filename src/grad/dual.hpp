// The number type of the derivatives: a value and N tangents, carried through the very steps of
// src/steps/ that compute the value, so that the value keeps its bits and every partial comes
// from the statements as written (forward-mode differentiation of the steps, not of the
// formula's algebra).
//
// The value of every operation is the operation on the values, as the double steps compute it.
// Each tangent is its own sum of terms, one per operand, each term the operand's tangent times
// the operation's partial, formed and summed in double in the order written below. A term whose
// tangent is exactly zero (either sign) contributes nothing, even where its partial is an
// infinity or a NaN, and a tangent with no term left is +0.0: a parameter that does not reach an
// operation leaves no NaN there that the value does not have. exp, log and pow supply their own
// values to their rules (d exp(x) = dx * exp(x), d pow(x, y) = dx * ((p / x) * y) + dy *
// (log(x) * p) with p = pow(x, y)), through the C library, as the value's steps call it. A
// comparison compares the values and has no derivative: at a kink the partial is the branch
// that the step takes.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#include "steps/ieee.hpp"  // refuses the flags that would change the rules
#include "steps/c_library.hpp"

namespace quorvant::grad {

// The tangent of an operation: its terms are added in the order given, the zero ones left out.
class Tangent {
 public:
  // tangent * partial, or nothing for a zero tangent; partial() is only computed when needed.
  template <class Partial>
  void add(double tangent, Partial partial) noexcept {
    if (tangent != 0.0) {
      add_term(tangent * partial());
    }
  }
  // A term that is its operand's tangent itself (the partial is 1).
  void add(double tangent) noexcept {
    if (tangent != 0.0) {
      add_term(tangent);
    }
  }
  // A term subtracted: minus tangent * partial, or minus the tangent itself.
  template <class Partial>
  void subtract(double tangent, Partial partial) noexcept {
    if (tangent != 0.0) {
      subtract_term(tangent * partial());
    }
  }
  void subtract(double tangent) noexcept {
    if (tangent != 0.0) {
      subtract_term(tangent);
    }
  }
  [[nodiscard]] double sum() const noexcept { return any_ ? sum_ : 0.0; }

 private:
  void add_term(double term) noexcept {
    sum_ = any_ ? sum_ + term : term;
    any_ = true;
  }
  void subtract_term(double term) noexcept {
    sum_ = any_ ? sum_ - term : -term;
    any_ = true;
  }
  double sum_ = 0.0;
  bool any_ = false;
};

template <std::size_t N>
struct Dual {
  static constexpr std::size_t directions = N;
  double v = 0.0;
  std::array<double, N> d{};  // +0.0 each: a constant

  // A double in a step (1.0 + r, the starting 0.0 of a sum) is a constant.
  Dual(double value = 0.0) noexcept : v(value) {}  // NOLINT(google-explicit-constructor)

  // The parameter `direction` of the N: its tangent there is 1.
  static Dual seeded(double value, std::size_t direction) noexcept {
    Dual x(value);
    x.d[direction] = 1.0;
    return x;
  }

  friend Dual operator-(const Dual& a) noexcept {
    Dual r(-a.v);
    for (std::size_t i = 0; i < N; ++i) {
      Tangent t;
      t.subtract(a.d[i]);
      r.d[i] = t.sum();
    }
    return r;
  }
  friend Dual operator+(const Dual& a, const Dual& b) noexcept {
    Dual r(a.v + b.v);
    for (std::size_t i = 0; i < N; ++i) {
      Tangent t;
      t.add(a.d[i]);
      t.add(b.d[i]);
      r.d[i] = t.sum();
    }
    return r;
  }
  friend Dual operator-(const Dual& a, const Dual& b) noexcept {
    Dual r(a.v - b.v);
    for (std::size_t i = 0; i < N; ++i) {
      Tangent t;
      t.add(a.d[i]);
      t.subtract(b.d[i]);
      r.d[i] = t.sum();
    }
    return r;
  }
  friend Dual operator*(const Dual& a, const Dual& b) noexcept {
    Dual r(a.v * b.v);
    for (std::size_t i = 0; i < N; ++i) {
      Tangent t;
      t.add(a.d[i], [&] { return b.v; });
      t.add(b.d[i], [&] { return a.v; });
      r.d[i] = t.sum();
    }
    return r;
  }
  // d(a / b) = (da - db * q) / b with q = a / b: the quotient the value computed, one division.
  friend Dual operator/(const Dual& a, const Dual& b) noexcept {
    const double q = a.v / b.v;
    Dual r(q);
    for (std::size_t i = 0; i < N; ++i) {
      Tangent t;
      t.add(a.d[i]);
      t.subtract(b.d[i], [&] { return q; });
      const double numerator = t.sum();
      r.d[i] = numerator != 0.0 ? numerator / b.v : 0.0;
    }
    return r;
  }

  // Comparisons of the values, quiet where the steps' are (no invalid flag for a NaN).
  friend bool operator==(const Dual& a, const Dual& b) noexcept { return a.v == b.v; }
  friend bool isgreater(const Dual& a, const Dual& b) noexcept { return std::isgreater(a.v, b.v); }
  friend bool islessequal(const Dual& a, const Dual& b) noexcept {
    return std::islessequal(a.v, b.v);
  }
  friend bool isgreaterequal(const Dual& a, const Dual& b) noexcept {
    return std::isgreaterequal(a.v, b.v);
  }

  // The steps' masked (steps/options.hpp) on every part: x itself, or a +0.0 constant.
  friend Dual masked(const Dual& x, bool keep) noexcept { return keep ? x : Dual(); }
};

// The steps' library for dual numbers: the C library's exp, log and pow give the values (the
// values' own bits), and the rules take those values.
template <std::size_t N>
struct DualLibm {
  using Value = Dual<N>;

  static Value exp(const Value& x) noexcept {
    const double e = steps::CLibm::exp(x.v);
    Value r(e);
    for (std::size_t i = 0; i < N; ++i) {
      Tangent t;
      t.add(x.d[i], [&] { return e; });
      r.d[i] = t.sum();
    }
    return r;
  }
  static Value log(const Value& x) noexcept {
    Value r(steps::CLibm::log(x.v));
    for (std::size_t i = 0; i < N; ++i) {
      r.d[i] = x.d[i] != 0.0 ? x.d[i] / x.v : 0.0;
    }
    return r;
  }
  static Value pow(const Value& x, const Value& y) noexcept {
    const double p = steps::CLibm::pow(x.v, y.v);
    Value r(p);
    for (std::size_t i = 0; i < N; ++i) {
      Tangent t;
      t.add(x.d[i], [&] { return (p / x.v) * y.v; });
      t.add(y.d[i], [&] { return steps::CLibm::log(x.v) * p; });
      r.d[i] = t.sum();
    }
    return r;
  }
};

}  // namespace quorvant::grad
