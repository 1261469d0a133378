// The partials of the equity formulas: the steps of steps/equity.hpp, run on dual numbers.
#include "quorvant/grad.hpp"

#include <vector>

#include "grad/sequence.hpp"
#include "steps/equity.hpp"

namespace quorvant::equity::grad {

namespace st = steps::equity;
using quorvant::grad::Direction;
using quorvant::grad::Dual;
using quorvant::grad::DualLibm;
using quorvant::grad::partials;
using quorvant::grad::Seeded;

market_cap_result market_cap(double shares_outstanding, double price) noexcept {
  using Num = Dual<2>;
  const Num y = st::market_cap(Num::seeded(shares_outstanding, 0), Num::seeded(price, 1));
  return {y.v, y.d[0], y.d[1]};
}

ownership_fraction_result ownership_fraction(double shares_owned, double shares_outstanding) {
  using Num = Dual<2>;
  const Num y =
      st::ownership_fraction(Num::seeded(shares_owned, 0), Num::seeded(shares_outstanding, 1));
  return {y.v, y.d[0], y.d[1]};
}

return_simple_result return_simple(double Pt, double Pt_prev) {
  using Num = Dual<2>;
  const Num y = st::return_simple(Num::seeded(Pt, 0), Num::seeded(Pt_prev, 1));
  return {y.v, y.d[0], y.d[1]};
}

index_price_weighted_result index_price_weighted(const std::vector<double>& prices, double D) {
  const auto pass = [&](Direction at) {
    return st::index_price_weighted(at.sequence(0, prices), at.scalar(1, D));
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
    return st::index_cap_weighted(at.scalar(0, prev_index), at.sequence(1, caps_now),
                                  at.sequence(2, caps_prev), at.scalar(3, J));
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
    return st::index_value_line_geo<Seeded, DualLibm<1>>(
        at.scalar(0, prev_index), at.sequence(1, prices_now), at.sequence(2, prices_prev));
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
    return st::index_value_line_arith(at.scalar(0, prev_index), at.sequence(1, prices_now),
                                      at.sequence(2, prices_prev));
  };
  index_value_line_arith_result out;
  out.value = pass(Direction::none()).v;
  out.prev_index = pass({0}).d[0];
  out.prices_now = partials(pass, 1, prices_now.size());
  out.prices_prev = partials(pass, 2, prices_prev.size());
  return out;
}

profit_simple_result profit_simple(double S0, double ST, double r, double tau) noexcept {
  using Num = Dual<4>;
  const Num y = st::profit_simple<DualLibm<4>>(Num::seeded(S0, 0), Num::seeded(ST, 1),
                                               Num::seeded(r, 2), Num::seeded(tau, 3));
  return {y.v, y.d[0], y.d[1], y.d[2], y.d[3]};
}

profit_with_costs_result profit_with_costs(double S0, double ST, double r, double tau, double D_tau,
                                           double C0) noexcept {
  using Num = Dual<6>;
  const Num y = st::profit_with_costs<DualLibm<6>>(Num::seeded(S0, 0), Num::seeded(ST, 1),
                                                   Num::seeded(r, 2), Num::seeded(tau, 3),
                                                   Num::seeded(D_tau, 4), Num::seeded(C0, 5));
  return {y.v, y.d[0], y.d[1], y.d[2], y.d[3], y.d[4], y.d[5]};
}

ddm_single_period_result ddm_single_period(double D1, double S1, double r) noexcept {
  using Num = Dual<3>;
  const Num y = st::ddm_single_period(Num::seeded(D1, 0), Num::seeded(S1, 1), Num::seeded(r, 2));
  return {y.v, y.d[0], y.d[1], y.d[2]};
}

ddm_multi_period_result ddm_multi_period(const std::vector<double>& dividends, double ST,
                                         double r) {
  const auto pass = [&](Direction at) {
    return st::ddm_multi_period<Seeded, DualLibm<1>>(at.sequence(0, dividends), at.scalar(1, ST),
                                                     at.scalar(2, r));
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
    return st::ddm_infinite<Seeded, DualLibm<1>>(at.sequence(0, dividends), at.scalar(1, r));
  };
  ddm_infinite_result out;
  out.value = pass(Direction::none()).v;
  out.dividends = partials(pass, 0, dividends.size());
  out.r = pass({1}).d[0];
  return out;
}

cost_of_equity_result cost_of_equity(double D1, double S1, double S0) {
  using Num = Dual<3>;
  const Num y = st::cost_of_equity(Num::seeded(D1, 0), Num::seeded(S1, 1), Num::seeded(S0, 2));
  return {y.v, y.d[0], y.d[1], y.d[2]};
}

ddm_gordon_growth_result ddm_gordon_growth(double D1, double r, double g) {
  using Num = Dual<3>;
  const Num y = st::ddm_gordon_growth(Num::seeded(D1, 0), Num::seeded(r, 1), Num::seeded(g, 2));
  return {y.v, y.d[0], y.d[1], y.d[2]};
}
}  // namespace quorvant::equity::grad
