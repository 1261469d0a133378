// The formulas over scalars and the instantiation of their steps that gives every partial at once
// (partials.hpp): the one list of them that the public functions of quorvant/grad.hpp and the
// array module's loops expand. The formulas over sequences take one direction a pass
// (sequence.hpp) and are not listed here.
#pragma once

#include "grad/partials.hpp"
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
