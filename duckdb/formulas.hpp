// The formulas that the extension registers, group by group in pyquorvant's order: each row the
// inline step of src/steps/ and the defaults of its trailing parameters, as pyquorvant gives them.
// Everything else about a row's SQL functions is derived from the step's type (function.hpp).
#pragma once

#include <array>
#include <limits>

#include "function.hpp"
#include "steps/equity.hpp"
#include "steps/forwards.hpp"
#include "steps/options.hpp"
#include "steps/rates.hpp"

namespace quorvant::duckdb {

// Calls add.formula<step>(name) or add.formula<step>(name, defaults) for every row.
template <class Add>
void for_each_formula(Add& add) {
  namespace eq = steps::equity;
  namespace op = steps::options;
  namespace fw = steps::forwards;
  namespace rt = steps::rates;
  constexpr double no_yield = std::numeric_limits<double>::quiet_NaN();

  add.template formula<eq::market_cap>("market_cap");
  add.template formula<eq::ownership_fraction>("ownership_fraction");
  add.template formula<eq::return_simple>("return_simple");
  add.template formula<eq::index_price_weighted<Span>>("index_price_weighted");
  add.template formula<eq::index_cap_weighted<Span>>("index_cap_weighted", std::array{0.0});
  add.template formula<eq::index_value_line_geo<Span>>("index_value_line_geo");
  add.template formula<eq::index_value_line_arith<Span>>("index_value_line_arith");
  add.template formula<eq::profit_simple<>>("profit_simple");
  add.template formula<eq::profit_with_costs<>>("profit_with_costs");
  add.template formula<eq::ddm_single_period>("ddm_single_period");
  add.template formula<eq::ddm_multi_period<Span>>("ddm_multi_period");
  add.template formula<eq::ddm_infinite<Span>>("ddm_infinite");
  add.template formula<eq::cost_of_equity>("cost_of_equity");
  add.template formula<eq::ddm_gordon_growth>("ddm_gordon_growth");

  add.template formula<op::payoff_call<>>("payoff_call");
  add.template formula<op::payoff_put>("payoff_put");
  add.template formula<op::payoff_asian_call>("payoff_asian_call");
  add.template formula<op::payoff_binomial_call>("payoff_binomial_call");
  add.template formula<op::hedge_ratio_binomial>("hedge_ratio_binomial");
  add.template formula<op::loan_binomial>("loan_binomial");
  add.template formula<op::price_binomial_one_period<>>("price_binomial_one_period",
                                                        std::array{1.0});
  add.template formula<op::price_risk_neutral_one_period<>>("price_risk_neutral_one_period",
                                                            std::array{1.0});
  add.template formula<op::check_put_call_parity<>>("check_put_call_parity",
                                                    std::array{0.0, no_yield, 1e-8});
  add.template formula<op::profit_call<>>("profit_call");

  add.template formula<fw::forward_price_no_div<>>("forward_price_no_div");
  add.template formula<fw::forward_price_with_div<>>("forward_price_with_div");
  add.template formula<fw::forward_price_cont_yield<>>("forward_price_cont_yield");

  add.template formula<rt::compound_discrete<>>("compound_discrete");
  add.template formula<rt::compound_continuous<>>("compound_continuous");
  add.template formula<rt::roll_forward_cont<>>("roll_forward_cont");
  add.template formula<rt::roll_back_cont<>>("roll_back_cont");
  add.template formula<rt::nominal_to_continuous<>>("nominal_to_continuous");
  add.template formula<rt::continuous_to_nominal<>>("continuous_to_nominal");
}

}  // namespace quorvant::duckdb
