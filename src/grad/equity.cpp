// The partials of the equity formulas: the steps of steps/equity.hpp, run on dual numbers.
#include "quorvant/grad.hpp"

#include <vector>

#include "grad/formulas.hpp"

namespace quorvant::equity::grad {

namespace fr = formulas::equity;
using quorvant::grad::Direction;
using quorvant::grad::partials;
using quorvant::grad::Pass;
using quorvant::grad::ScalarPartials;

market_cap_result market_cap(double shares_outstanding, double price) noexcept {
  const auto y = ScalarPartials<fr::market_cap>::run(shares_outstanding, price);
  return {y[0], y[1], y[2]};
}

ownership_fraction_result ownership_fraction(double shares_owned, double shares_outstanding) {
  const auto y = ScalarPartials<fr::ownership_fraction>::run(shares_owned, shares_outstanding);
  return {y[0], y[1], y[2]};
}

return_simple_result return_simple(double Pt, double Pt_prev) {
  const auto y = ScalarPartials<fr::return_simple>::run(Pt, Pt_prev);
  return {y[0], y[1], y[2]};
}

index_price_weighted_result index_price_weighted(const std::vector<double>& prices, double D) {
  const auto pass = [&](Direction at) {
    return Pass<fr::index_price_weighted, std::vector<double>>::run(at, prices, D);
  };
  index_price_weighted_result out;
  out.value = pass(Direction::none()).v;
  out.prices = partials(pass, 0, prices.size());
  out.D = pass({1}).d[0];
  return out;
}

index_cap_weighted_result index_cap_weighted(double prev_index, const std::vector<double>& caps_now,
                                             const std::vector<double>& caps_prev, double J) {
  const auto pass = [&](Direction at) {
    return Pass<fr::index_cap_weighted, std::vector<double>>::run(at, prev_index, caps_now,
                                                                  caps_prev, J);
  };
  index_cap_weighted_result out;
  out.value = pass(Direction::none()).v;
  out.prev_index = pass({0}).d[0];
  out.caps_now = partials(pass, 1, caps_now.size());
  out.caps_prev = partials(pass, 2, caps_prev.size());
  out.J = pass({3}).d[0];
  return out;
}

index_value_line_geo_result index_value_line_geo(double prev_index,
                                                 const std::vector<double>& prices_now,
                                                 const std::vector<double>& prices_prev) {
  const auto pass = [&](Direction at) {
    return Pass<fr::index_value_line_geo, std::vector<double>>::run(at, prev_index, prices_now,
                                                                    prices_prev);
  };
  index_value_line_geo_result out;
  out.value = pass(Direction::none()).v;
  out.prev_index = pass({0}).d[0];
  out.prices_now = partials(pass, 1, prices_now.size());
  out.prices_prev = partials(pass, 2, prices_prev.size());
  return out;
}

index_value_line_arith_result index_value_line_arith(double prev_index,
                                                     const std::vector<double>& prices_now,
                                                     const std::vector<double>& prices_prev) {
  const auto pass = [&](Direction at) {
    return Pass<fr::index_value_line_arith, std::vector<double>>::run(at, prev_index, prices_now,
                                                                      prices_prev);
  };
  index_value_line_arith_result out;
  out.value = pass(Direction::none()).v;
  out.prev_index = pass({0}).d[0];
  out.prices_now = partials(pass, 1, prices_now.size());
  out.prices_prev = partials(pass, 2, prices_prev.size());
  return out;
}

profit_simple_result profit_simple(double S0, double ST, double r, double tau) noexcept {
  const auto y = ScalarPartials<fr::profit_simple>::run(S0, ST, r, tau);
  return {y[0], y[1], y[2], y[3], y[4]};
}

profit_with_costs_result profit_with_costs(double S0, double ST, double r, double tau, double D_tau,
                                           double C0) noexcept {
  const auto y = ScalarPartials<fr::profit_with_costs>::run(S0, ST, r, tau, D_tau, C0);
  return {y[0], y[1], y[2], y[3], y[4], y[5], y[6]};
}

ddm_single_period_result ddm_single_period(double D1, double S1, double r) noexcept {
  const auto y = ScalarPartials<fr::ddm_single_period>::run(D1, S1, r);
  return {y[0], y[1], y[2], y[3]};
}

ddm_multi_period_result ddm_multi_period(const std::vector<double>& dividends, double ST,
                                         double r) {
  const auto pass = [&](Direction at) {
    return Pass<fr::ddm_multi_period, std::vector<double>>::run(at, dividends, ST, r);
  };
  ddm_multi_period_result out;
  out.value = pass(Direction::none()).v;
  out.dividends = partials(pass, 0, dividends.size());
  out.ST = pass({1}).d[0];
  out.r = pass({2}).d[0];
  return out;
}

ddm_infinite_result ddm_infinite(const std::vector<double>& dividends, double r) {
  const auto pass = [&](Direction at) {
    return Pass<fr::ddm_infinite, std::vector<double>>::run(at, dividends, r);
  };
  ddm_infinite_result out;
  out.value = pass(Direction::none()).v;
  out.dividends = partials(pass, 0, dividends.size());
  out.r = pass({1}).d[0];
  return out;
}

cost_of_equity_result cost_of_equity(double D1, double S1, double S0) {
  const auto y = ScalarPartials<fr::cost_of_equity>::run(D1, S1, S0);
  return {y[0], y[1], y[2], y[3]};
}

ddm_gordon_growth_result ddm_gordon_growth(double D1, double r, double g) {
  const auto y = ScalarPartials<fr::ddm_gordon_growth>::run(D1, r, g);
  return {y[0], y[1], y[2], y[3]};
}
}  // namespace quorvant::equity::grad
