// The partials of every formula, the one list of them that the public functions of
// quorvant/grad.hpp and the array module's loops expand: for a formula over scalars, the
// instantiation of its step that gives every partial at once (partials.hpp); for one over
// sequences, its pass along one direction (sequence.hpp), over any sequence type, each call of
// which the caller makes once for the value and once per parameter and element.
#pragma once

#include "grad/partials.hpp"
#include "grad/sequence.hpp"
#include "steps/equity.hpp"
#include "steps/forwards.hpp"
#include "steps/options.hpp"
#include "steps/rates.hpp"

namespace quorvant::grad::equity {

namespace st = steps::equity;

using market_cap = Partials<&st::market_cap<Dual<2>>>;
using ownership_fraction = Partials<&st::ownership_fraction<Dual<2>>>;
using return_simple = Partials<&st::return_simple<Dual<2>>>;
using profit_simple = Partials<&st::profit_simple<DualLibm<4>>>;
using profit_with_costs = Partials<&st::profit_with_costs<DualLibm<6>>>;
using ddm_single_period = Partials<&st::ddm_single_period<Dual<3>>>;
using cost_of_equity = Partials<&st::cost_of_equity<Dual<3>>>;
using ddm_gordon_growth = Partials<&st::ddm_gordon_growth<Dual<3>>>;

template <class Seq>
Dual1 index_price_weighted(Direction at, const Seq& prices, double D) noexcept {
  return st::index_price_weighted(at.sequence(0, prices), at.scalar(1, D));
}

template <class Seq>
Dual1 index_cap_weighted(Direction at, double prev_index, const Seq& caps_now, const Seq& caps_prev,
                         double J) noexcept {
  return st::index_cap_weighted(at.scalar(0, prev_index), at.sequence(1, caps_now),
                                at.sequence(2, caps_prev), at.scalar(3, J));
}

template <class Seq>
Dual1 index_value_line_geo(Direction at, double prev_index, const Seq& prices_now,
                           const Seq& prices_prev) {
  return st::index_value_line_geo<Seeded<Seq>, DualLibm<1>>(
      at.scalar(0, prev_index), at.sequence(1, prices_now), at.sequence(2, prices_prev));
}

template <class Seq>
Dual1 index_value_line_arith(Direction at, double prev_index, const Seq& prices_now,
                             const Seq& prices_prev) {
  return st::index_value_line_arith(at.scalar(0, prev_index), at.sequence(1, prices_now),
                                    at.sequence(2, prices_prev));
}

template <class Seq>
Dual1 ddm_multi_period(Direction at, const Seq& dividends, double ST, double r) noexcept {
  return st::ddm_multi_period<Seeded<Seq>, DualLibm<1>>(at.sequence(0, dividends), at.scalar(1, ST),
                                                        at.scalar(2, r));
}

template <class Seq>
Dual1 ddm_infinite(Direction at, const Seq& dividends, double r) noexcept {
  return st::ddm_infinite<Seeded<Seq>, DualLibm<1>>(at.sequence(0, dividends), at.scalar(1, r));
}

}  // namespace quorvant::grad::equity

namespace quorvant::grad::options {

namespace st = steps::options;

using payoff_call = Partials<&st::payoff_call<Dual<2>>>;
using payoff_put = Partials<&st::payoff_put<Dual<2>>>;
using payoff_asian_call = Partials<&st::payoff_asian_call<Dual<2>>>;
using payoff_binomial_call = Partials<&st::payoff_binomial_call<Dual<3>>>;
using hedge_ratio_binomial = Partials<&st::hedge_ratio_binomial<Dual<4>>>;
using loan_binomial = Partials<&st::loan_binomial<Dual<5>>>;
using price_binomial_one_period = Partials<&st::price_binomial_one_period<DualLibm<5>>>;
using price_risk_neutral_one_period = Partials<&st::price_risk_neutral_one_period<DualLibm<7>>>;
using profit_call = Partials<&st::profit_call<DualLibm<5>>>;

}  // namespace quorvant::grad::options

namespace quorvant::grad::forwards {

namespace st = steps::forwards;

using forward_price_no_div = Partials<&st::forward_price_no_div<DualLibm<3>>>;
using forward_price_with_div = Partials<&st::forward_price_with_div<DualLibm<4>>>;
using forward_price_cont_yield = Partials<&st::forward_price_cont_yield<DualLibm<4>>>;

}  // namespace quorvant::grad::forwards

namespace quorvant::grad::rates {

namespace st = steps::rates;

using compound_discrete = Partials<&st::compound_discrete<DualLibm<3>>>;
using compound_continuous = Partials<&st::compound_continuous<DualLibm<3>>>;
using roll_forward_cont = Partials<&st::roll_forward_cont<DualLibm<3>>>;
using roll_back_cont = Partials<&st::roll_back_cont<DualLibm<3>>>;
using nominal_to_continuous = Partials<&st::nominal_to_continuous<DualLibm<2>>>;
using continuous_to_nominal = Partials<&st::continuous_to_nominal<DualLibm<2>>>;

}  // namespace quorvant::grad::rates
