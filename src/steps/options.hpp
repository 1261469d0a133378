// The option formulas, step by step. Inline and private to the project, like steps/equity.hpp:
// the public functions and the array loops both expand these statements.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "ieee.hpp"  // refuses the flags that would change the steps
#include "c_library.hpp"

namespace quorvant::steps::options {

// The quiet tests and the absolute value, called unqualified: for double they are the C
// library's, and a lane type of the array loops or the dual numbers of the partials (src/grad/)
// bring their own, as they bring their own masked.
using std::fabs;
using std::isgreater;
using std::isnan;

// x itself where keep holds, +0.0 where it does not: the bits of x, and-ed with all ones or zeros.
inline double masked(double x, bool keep) noexcept {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  bits &= keep ? ~std::uint64_t{0} : std::uint64_t{0};
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// x - y where x > y, else +0.0: a strict comparison, not std::max, so that an unordered pair (a
// NaN) gives +0.0. Both operands are cleared to +0.0 where the comparison fails, so the one
// subtraction gives x - y or +0.0 - +0.0 = +0.0 and raises no flag the steps would not: the
// payoff has no branch, which random prices mispredict half the time. The comparison is the
// quiet one, with the answer of >, so that a NaN raises no invalid flag.
template <class T>
QUORVANT_STEP T excess(T x, T y) noexcept {
  const auto keep = isgreater(x, y);
  return masked(x, keep) - masked(y, keep);
}

template <class T = double>
QUORVANT_STEP T payoff_call(T ST, T K) noexcept {
  return excess(ST, K);
}

template <class T = double>
T payoff_put(T ST, T K) noexcept {
  return excess(K, ST);
}

template <class T = double>
T payoff_asian_call(T average_price, T K) noexcept {
  return payoff_call(average_price, K);
}

template <class T = double>
std::pair<T, T> payoff_binomial_call(T Su, T Sd, T K) noexcept {
  const T up = payoff_call(Su, K);
  const T down = payoff_call(Sd, K);
  return {up, down};
}

template <class T = double>
T hedge_ratio_binomial(T Cu, T Cd, T Su, T Sd) noexcept {
  const T dc = Cu - Cd;
  const T ds = Su - Sd;
  return dc / ds;
}

template <class T = double>
T loan_binomial(T Cu, T Cd, T Su, T Sd, T r) noexcept {
  const T Delta = hedge_ratio_binomial(Cu, Cd, Su, Sd);
  const T t = Delta * Sd - Cd;
  return t / (r + 1.0);
}

template <class Libm = CLibm, class T = typename Libm::Value>
QUORVANT_STEP T price_binomial_one_period(T S0, T Delta, T B_hat, T r, T tau) noexcept {
  const T a = S0 * Delta;
  const T f = Libm::pow(r + 1.0, tau);
  return a - f * B_hat;
}

template <class Libm = CLibm, class T = typename Libm::Value>
QUORVANT_STEP T price_risk_neutral_one_period(T S0, T Su, T Sd, T Cu, T Cd, T r, T tau) noexcept {
  const T d = Sd / S0;
  const T g = Libm::exp(r * tau);
  const T u = Su / S0;
  const T p = (g - d) / (u - d);       // u and d each divided by S0, not (Su - Sd) / S0
  const T disc = Libm::exp(-r * tau);  // a second exp, not 1 / g
  const T down = (1.0 - p) * Cd;
  const T expected = down + p * Cu;
  return disc * expected;
}

template <class Libm = CLibm, class T = typename Libm::Value>
QUORVANT_STEP auto check_put_call_parity(T C, T P, T S, T K, T r, T tau, T D, T q, T tol) noexcept {
  const T disc = Libm::exp(-r * tau);
  const T Kd = disc * K;
  T lhs = 0.0;
  T rhs = 0.0;
  if (isnan(q)) {  // no yield given; lanes that disagree here are the loop's to settle
    lhs = S + P;
    rhs = Kd + (C + D);
  } else {
    const T growth = Libm::exp((q - r) * tau);
    lhs = S * growth + P;
    rhs = Kd + C;
  }
  return isgreater(tol, fabs(lhs - rhs));  // quiet: a NaN raises no invalid flag
}

template <class Libm = CLibm, class T = typename Libm::Value>
QUORVANT_STEP T profit_call(T ST, T K, T premium, T r, T tau) noexcept {
  const T payoff = payoff_call(ST, K);
  const T carry = Libm::exp(r * tau) * premium;  // grown to expiry, not discounted
  return payoff - carry;
}

}  // namespace quorvant::steps::options
