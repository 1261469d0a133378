// The equity formulas, step by step. Inline, and private to the project: src/equity.cpp defines
// the public functions with them, and the array loops expand them in place, so every path runs
// these very statements, compiled with the project's own floating-point flags.
//
// A sequence is anything with size() and operator[] giving doubles: a std::vector<double> for
// the public functions, a strided row of a numpy array for the array loops.
//
// A step that checks its arguments throws std::invalid_argument with a message that is part of
// the modules' contract (callers and tests match it): not to be reworded. A step that cannot
// throw is noexcept, and that alone decides that its ufunc has no error path (ufuncs/ufunc.hpp).
#pragma once

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "ieee.hpp"  // refuses the flags that would change the steps
#include "c_library.hpp"

namespace quorvant::steps::equity {

// Out of line and cold, so that the comparison of require_paired inlines into a loop over rows
// without the message's string building.
[[noreturn, gnu::noinline, gnu::cold]] inline void refuse_unpaired(std::size_t now,
                                                                   std::size_t prev) {
  throw std::invalid_argument("prices_prev has " + std::to_string(prev) +
                              " elements, fewer than the " + std::to_string(now) +
                              " of prices_now");
}

// The Value Line indexes pair prices_now[i] with prices_prev[i]; a shorter prices_prev would be
// read past its end, so it is refused before any arithmetic.
template <class Seq>
void require_paired(const Seq& prices_now, const Seq& prices_prev) {
  if (prices_prev.size() < prices_now.size()) {
    refuse_unpaired(prices_now.size(), prices_prev.size());
  }
}

// Sum from 0.0 in index order; a dependency chain the compiler may not reassociate. The sum has
// the type of the elements: doubles for the public functions and the array loops, the dual
// numbers of the derivatives (src/grad/) for theirs.
template <class Seq, class T = std::decay_t<decltype(std::declval<const Seq&>()[0])>>
T sum_in_order(const Seq& values) noexcept {
  T s = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    s = s + values[i];
  }
  return s;
}

// 0.0 + dividends[i] / pow(v, i + 1) in index order, each factor its own pow call.
template <class Seq, class Libm = CLibm, class T = typename Libm::Value>
QUORVANT_STEP T discounted_dividends(const Seq& dividends, T v) noexcept {
  T s = 0.0;
  for (std::size_t i = 0; i < dividends.size(); ++i) {
    const T factor = Libm::pow(v, static_cast<double>(i + 1));
    s = s + dividends[i] / factor;
  }
  return s;
}

template <class T = double>
T market_cap(T shares_outstanding, T price) noexcept {
  return shares_outstanding * price;
}

// The checks compare quietly (std::islessequal, std::isgreaterequal): the same answer as <= and
// >=, false for NaN, without raising the invalid flag, which numpy reports as a warning. Called
// unqualified, so that a number type of the derivatives brings its own comparison of values.
using std::isgreaterequal;
using std::islessequal;

template <class T = double>
T ownership_fraction(T shares_owned, T shares_outstanding) {
  if (islessequal(shares_outstanding, 0.0)) {
    throw std::invalid_argument("shares_outstanding must be > 0");
  }
  return shares_owned / shares_outstanding;
}

template <class T = double>
T return_simple(T Pt, T Pt_prev) {
  if (Pt_prev == 0.0) {
    throw std::invalid_argument("Previous price must be nonzero");
  }
  const T q = Pt / Pt_prev;  // quotient first, not (Pt - Pt_prev) / Pt_prev
  return q - 1.0;
}

template <class Seq, class T = double>
T index_price_weighted(const Seq& prices, T D) noexcept {
  const T s = sum_in_order(prices);
  return s / D;
}

template <class Seq, class T = double>
T index_cap_weighted(T prev_index, const Seq& caps_now, const Seq& caps_prev, T J) noexcept {
  const T a = sum_in_order(caps_now);
  const T b = sum_in_order(caps_prev);
  const T c = b + J;
  const T ratio = a / c;  // division first, then the product
  return ratio * prev_index;
}

template <class Seq, class Libm = CLibm, class T = typename Libm::Value>
QUORVANT_STEP T index_value_line_geo(T prev_index, const Seq& prices_now, const Seq& prices_prev) {
  require_paired(prices_now, prices_prev);
  const std::size_t n = prices_now.size();
  T p = 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    const T ratio = prices_now[i] / prices_prev[i];
    p = p * ratio;
  }
  const double e = 1.0 / static_cast<double>(n);  // n = 0 gives +inf, and pow(1, inf) is 1
  const T root = Libm::pow(p, e);
  return root * prev_index;
}

template <class Seq, class T = double>
T index_value_line_arith(T prev_index, const Seq& prices_now, const Seq& prices_prev) {
  require_paired(prices_now, prices_prev);
  const std::size_t n = prices_now.size();
  T s = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const T ratio = prices_now[i] / prices_prev[i];
    s = s + ratio;
  }
  const T mean = s / static_cast<double>(n);  // mean first, then the product
  return mean * prev_index;
}

template <class Libm = CLibm, class T = typename Libm::Value>
QUORVANT_STEP T profit_simple(T S0, T ST, T r, T tau) noexcept {
  const T f = Libm::exp(r * tau);
  return ST - f * S0;
}

template <class Libm = CLibm, class T = typename Libm::Value>
QUORVANT_STEP T profit_with_costs(T /*S0*/, T ST, T r, T tau, T D_tau, T C0) noexcept {
  const T a = ST + D_tau;
  const T f = Libm::exp(r * tau);
  return a - f * C0;
}

template <class T = double>
T ddm_single_period(T D1, T S1, T r) noexcept {
  const T num = D1 + S1;
  const T den = 1.0 + r;
  return num / den;
}

template <class Seq, class Libm = CLibm, class T = typename Libm::Value>
QUORVANT_STEP T ddm_multi_period(const Seq& dividends, T ST, T r) noexcept {
  const T v = 1.0 + r;
  const T s = discounted_dividends<Seq, Libm, T>(dividends, v);
  const T t = ST / Libm::pow(v, static_cast<double>(dividends.size()));
  return t + s;
}

template <class Seq, class Libm = CLibm, class T = typename Libm::Value>
QUORVANT_STEP T ddm_infinite(const Seq& dividends, T r) noexcept {
  // No dividends: the loop never runs and the result is the starting 0.0, whatever r is.
  return discounted_dividends<Seq, Libm, T>(dividends, 1.0 + r);
}

template <class T = double>
T cost_of_equity(T D1, T S1, T S0) {
  if (S0 == 0.0) {
    throw std::invalid_argument("S0 must be nonzero");
  }
  const T q = (D1 + S1) / S0;  // quotient first, not (D1 + S1 - S0) / S0
  return q - 1.0;
}

template <class T = double>
T ddm_gordon_growth(T D1, T r, T g) {
  if (isgreaterequal(g, r)) {
    throw std::invalid_argument("g must be less than r");
  }
  return D1 / (r - g);
}

}  // namespace quorvant::steps::equity
