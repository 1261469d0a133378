// The partials of the options formulas: the steps of steps/options.hpp, run on dual numbers.
#include "quorvant/grad.hpp"

#include "grad/formulas.hpp"

namespace quorvant::options::grad {

namespace fr = formulas::options;
using quorvant::grad::ScalarPartials;

payoff_call_result payoff_call(double ST, double K) noexcept {
  const auto y = ScalarPartials<fr::payoff_call>::run(ST, K);
  return {y[0], y[1], y[2]};
}

payoff_put_result payoff_put(double ST, double K) noexcept {
  const auto y = ScalarPartials<fr::payoff_put>::run(ST, K);
  return {y[0], y[1], y[2]};
}

payoff_asian_call_result payoff_asian_call(double average_price, double K) noexcept {
  const auto y = ScalarPartials<fr::payoff_asian_call>::run(average_price, K);
  return {y[0], y[1], y[2]};
}

payoff_binomial_call_result payoff_binomial_call(double Su, double Sd, double K) noexcept {
  const auto y = ScalarPartials<fr::payoff_binomial_call>::run(Su, Sd, K);
  return {{y[0], y[1]}, {y[2], y[3]}, {y[4], y[5]}, {y[6], y[7]}};
}

hedge_ratio_binomial_result hedge_ratio_binomial(double Cu, double Cd, double Su,
                                                 double Sd) noexcept {
  const auto y = ScalarPartials<fr::hedge_ratio_binomial>::run(Cu, Cd, Su, Sd);
  return {y[0], y[1], y[2], y[3], y[4]};
}

loan_binomial_result loan_binomial(double Cu, double Cd, double Su, double Sd, double r) noexcept {
  const auto y = ScalarPartials<fr::loan_binomial>::run(Cu, Cd, Su, Sd, r);
  return {y[0], y[1], y[2], y[3], y[4], y[5]};
}

price_binomial_one_period_result price_binomial_one_period(double S0, double Delta, double B_hat,
                                                           double r, double tau) noexcept {
  const auto y = ScalarPartials<fr::price_binomial_one_period>::run(S0, Delta, B_hat, r, tau);
  return {y[0], y[1], y[2], y[3], y[4], y[5]};
}

price_risk_neutral_one_period_result price_risk_neutral_one_period(double S0, double Su, double Sd,
                                                                   double Cu, double Cd, double r,
                                                                   double tau) noexcept {
  const auto y = ScalarPartials<fr::price_risk_neutral_one_period>::run(S0, Su, Sd, Cu, Cd, r, tau);
  return {y[0], y[1], y[2], y[3], y[4], y[5], y[6], y[7]};
}

profit_call_result profit_call(double ST, double K, double premium, double r, double tau) noexcept {
  const auto y = ScalarPartials<fr::profit_call>::run(ST, K, premium, r, tau);
  return {y[0], y[1], y[2], y[3], y[4], y[5]};
}
}  // namespace quorvant::options::grad
