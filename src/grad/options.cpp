// The partials of the options formulas: the steps of steps/options.hpp, run on dual numbers.
#include "quorvant/grad.hpp"

#include "grad/dual.hpp"
#include "steps/options.hpp"

namespace quorvant::options::grad {

namespace st = steps::options;
using quorvant::grad::Dual;
using quorvant::grad::DualLibm;

payoff_call_result payoff_call(double ST, double K) noexcept {
  using Num = Dual<2>;
  const Num y = st::payoff_call(Num::seeded(ST, 0), Num::seeded(K, 1));
  return {y.v, y.d[0], y.d[1]};
}

payoff_put_result payoff_put(double ST, double K) noexcept {
  using Num = Dual<2>;
  const Num y = st::payoff_put(Num::seeded(ST, 0), Num::seeded(K, 1));
  return {y.v, y.d[0], y.d[1]};
}

payoff_asian_call_result payoff_asian_call(double average_price, double K) noexcept {
  using Num = Dual<2>;
  const Num y = st::payoff_asian_call(Num::seeded(average_price, 0), Num::seeded(K, 1));
  return {y.v, y.d[0], y.d[1]};
}

payoff_binomial_call_result payoff_binomial_call(double Su, double Sd, double K) noexcept {
  using Num = Dual<3>;
  const auto [up, down] =
      st::payoff_binomial_call(Num::seeded(Su, 0), Num::seeded(Sd, 1), Num::seeded(K, 2));
  return {{up.v, down.v}, {up.d[0], down.d[0]}, {up.d[1], down.d[1]}, {up.d[2], down.d[2]}};
}

hedge_ratio_binomial_result hedge_ratio_binomial(double Cu, double Cd, double Su,
                                                 double Sd) noexcept {
  using Num = Dual<4>;
  const Num y = st::hedge_ratio_binomial(Num::seeded(Cu, 0), Num::seeded(Cd, 1), Num::seeded(Su, 2),
                                         Num::seeded(Sd, 3));
  return {y.v, y.d[0], y.d[1], y.d[2], y.d[3]};
}

loan_binomial_result loan_binomial(double Cu, double Cd, double Su, double Sd, double r) noexcept {
  using Num = Dual<5>;
  const Num y = st::loan_binomial(Num::seeded(Cu, 0), Num::seeded(Cd, 1), Num::seeded(Su, 2),
                                  Num::seeded(Sd, 3), Num::seeded(r, 4));
  return {y.v, y.d[0], y.d[1], y.d[2], y.d[3], y.d[4]};
}

price_binomial_one_period_result price_binomial_one_period(double S0, double Delta, double B_hat,
                                                           double r, double tau) noexcept {
  using Num = Dual<5>;
  const Num y = st::price_binomial_one_period<DualLibm<5>>(
      Num::seeded(S0, 0), Num::seeded(Delta, 1), Num::seeded(B_hat, 2), Num::seeded(r, 3),
      Num::seeded(tau, 4));
  return {y.v, y.d[0], y.d[1], y.d[2], y.d[3], y.d[4]};
}

price_risk_neutral_one_period_result price_risk_neutral_one_period(double S0, double Su, double Sd,
                                                                   double Cu, double Cd, double r,
                                                                   double tau) noexcept {
  using Num = Dual<7>;
  const Num y = st::price_risk_neutral_one_period<DualLibm<7>>(
      Num::seeded(S0, 0), Num::seeded(Su, 1), Num::seeded(Sd, 2), Num::seeded(Cu, 3),
      Num::seeded(Cd, 4), Num::seeded(r, 5), Num::seeded(tau, 6));
  return {y.v, y.d[0], y.d[1], y.d[2], y.d[3], y.d[4], y.d[5], y.d[6]};
}

profit_call_result profit_call(double ST, double K, double premium, double r, double tau) noexcept {
  using Num = Dual<5>;
  const Num y =
      st::profit_call<DualLibm<5>>(Num::seeded(ST, 0), Num::seeded(K, 1), Num::seeded(premium, 2),
                                   Num::seeded(r, 3), Num::seeded(tau, 4));
  return {y.v, y.d[0], y.d[1], y.d[2], y.d[3], y.d[4]};
}
}  // namespace quorvant::options::grad
