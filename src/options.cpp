// The public option functions: each runs the steps of steps/options.hpp, written once there.
#include "quorvant/options.hpp"

#include <utility>

#include "steps/options.hpp"

namespace quorvant::options {

namespace st = steps::options;

// By the header's formula, ST = 120 against K = 100 gives 20, and ST equal to K gives +0.0.
double payoff_call(double ST, double K) noexcept { return st::payoff_call(ST, K); }

double payoff_put(double ST, double K) noexcept { return st::payoff_put(ST, K); }

double payoff_asian_call(double average_price, double K) noexcept {
  return st::payoff_asian_call(average_price, K);
}

std::pair<double, double> payoff_binomial_call(double Su, double Sd, double K) noexcept {
  // Su = 120, Sd = 80 and K = 100 give (20, 0), in the order hedge_ratio_binomial takes as Cu and
  // Cd; its ratio is then 20 / 40 = 0.5.
  return st::payoff_binomial_call(Su, Sd, K);
}

double hedge_ratio_binomial(double Cu, double Cd, double Su, double Sd) noexcept {
  return st::hedge_ratio_binomial(Cu, Cd, Su, Sd);
}

double loan_binomial(double Cu, double Cd, double Su, double Sd, double r) noexcept {
  // Cu and Cd come before Su and Sd here, the reverse of price_risk_neutral_one_period. All are
  // doubles, so a swapped pair still compiles.
  return st::loan_binomial(Cu, Cd, Su, Sd, r);
}

double price_binomial_one_period(double S0, double Delta, double B_hat, double r,
                                 double tau) noexcept {
  return st::price_binomial_one_period(S0, Delta, B_hat, r, tau);
}

double price_risk_neutral_one_period(double S0, double Su, double Sd, double Cu, double Cd,
                                     double r, double tau) noexcept {
  return st::price_risk_neutral_one_period(S0, Su, Sd, Cu, Cd, r, tau);
}

bool check_put_call_parity(double C, double P, double S, double K, double r, double tau, double D,
                           double q, double tol) noexcept {
  // With q NaN, r = 0, D = 0, C = 10, P = 5, S = 100 and K = 95, both sides are 105: true for a
  // positive tol, false for tol = 0.
  return st::check_put_call_parity(C, P, S, K, r, tau, D, q, tol);
}

double profit_call(double ST, double K, double premium, double r, double tau) noexcept {
  return st::profit_call(ST, K, premium, r, tau);
}

}  // namespace quorvant::options
