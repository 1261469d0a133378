// The option formulas, step by step. Inline and private to the project, like steps/equity.hpp:
// the public functions and the array loops both expand these statements.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "ieee.hpp"  // refuses the flags that would change the steps
#include "libm.hpp"

namespace quorvant::steps::options {

// x itself where keep is all ones, +0.0 where keep is 0: the bits of x, and-ed with keep.
inline double masked(double x, std::uint64_t keep) noexcept {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  bits &= keep;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// x - y where x > y, else +0.0: a strict comparison, not std::max, so that an unordered pair (a
// NaN) gives +0.0. Both operands are cleared to +0.0 where the comparison fails, so the one
// subtraction gives x - y or +0.0 - +0.0 = +0.0 and raises no flag the steps would not: the
// payoff has no branch, which random prices mispredict half the time. The comparison is the
// quiet one, with the answer of >, so that a NaN raises no invalid flag.
inline double excess(double x, double y) noexcept {
  const std::uint64_t keep = std::isgreater(x, y) ? ~std::uint64_t{0} : std::uint64_t{0};
  return masked(x, keep) - masked(y, keep);
}

inline double payoff_call(double ST, double K) noexcept { return excess(ST, K); }

inline double payoff_put(double ST, double K) noexcept { return excess(K, ST); }

inline double payoff_asian_call(double average_price, double K) noexcept {
  return payoff_call(average_price, K);
}

inline std::pair<double, double> payoff_binomial_call(double Su, double Sd, double K) noexcept {
  const double up = payoff_call(Su, K);
  const double down = payoff_call(Sd, K);
  return {up, down};
}

inline double hedge_ratio_binomial(double Cu, double Cd, double Su, double Sd) noexcept {
  const double dc = Cu - Cd;
  const double ds = Su - Sd;
  return dc / ds;
}

inline double loan_binomial(double Cu, double Cd, double Su, double Sd, double r) noexcept {
  const double Delta = hedge_ratio_binomial(Cu, Cd, Su, Sd);
  const double t = Delta * Sd - Cd;
  return t / (r + 1.0);
}

inline double price_binomial_one_period(double S0, double Delta, double B_hat, double r,
                                        double tau) noexcept {
  const double a = S0 * Delta;
  const double f = std::pow(r + 1.0, tau);
  return a - f * B_hat;
}

template <class Libm = CLibm>
double price_risk_neutral_one_period(double S0, double Su, double Sd, double Cu, double Cd,
                                            double r, double tau) noexcept {
  const double d = Sd / S0;
  const double g = Libm::exp(r * tau);
  const double u = Su / S0;
  const double p = (g - d) / (u - d);  // u and d each divided by S0, not (Su - Sd) / S0
  const double disc = Libm::exp(-r * tau);  // a second exp, not 1 / g
  const double down = (1.0 - p) * Cd;
  const double expected = down + p * Cu;
  return disc * expected;
}

template <class Libm = CLibm>
bool check_put_call_parity(double C, double P, double S, double K, double r, double tau,
                                  double D, double q, double tol) noexcept {
  const double disc = Libm::exp(-r * tau);
  const double Kd = disc * K;
  double lhs = 0.0;
  double rhs = 0.0;
  if (std::isnan(q)) {  // no yield given
    lhs = S + P;
    rhs = Kd + (C + D);
  } else {
    const double growth = Libm::exp((q - r) * tau);
    lhs = S * growth + P;
    rhs = Kd + C;
  }
  return std::isgreater(tol, std::fabs(lhs - rhs));  // quiet: a NaN raises no invalid flag
}

template <class Libm = CLibm>
double profit_call(double ST, double K, double premium, double r, double tau) noexcept {
  const double payoff = payoff_call(ST, K);
  const double carry = Libm::exp(r * tau) * premium;  // grown to expiry, not discounted
  return payoff - carry;
}

}  // namespace quorvant::steps::options
