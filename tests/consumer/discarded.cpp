// Drops the result of every function of the headers, the _n forms included: every call must
// draw the nodiscard warning, and discarded.cmake names a declared function missing here or a
// call that draws none. Compiled, never run.
#include <quorvant/quorvant.hpp>

#include <vector>

void drop_every_result(const std::vector<double>& v, const double* p, std::size_t n) {
  namespace eq = quorvant::equity;
  namespace op = quorvant::options;
  namespace fw = quorvant::forwards;
  namespace rt = quorvant::rates;
  eq::market_cap(1.0, 1.0);
  eq::ownership_fraction(1.0, 1.0);
  eq::return_simple(1.0, 1.0);
  eq::index_price_weighted(v, 1.0);
  eq::index_cap_weighted(1.0, v, v, 0.0);
  eq::index_value_line_geo(1.0, v, v);
  eq::index_value_line_arith(1.0, v, v);
  eq::profit_simple(1.0, 1.0, 1.0, 1.0);
  eq::profit_with_costs(1.0, 1.0, 1.0, 1.0, 1.0, 1.0);
  eq::ddm_single_period(1.0, 1.0, 1.0);
  eq::ddm_multi_period(v, 1.0, 1.0);
  eq::ddm_infinite(v, 1.0);
  eq::cost_of_equity(1.0, 1.0, 1.0);
  eq::ddm_gordon_growth(1.0, 1.0, 0.5);
  op::payoff_call(1.0, 1.0);
  op::payoff_put(1.0, 1.0);
  op::payoff_asian_call(1.0, 1.0);
  op::payoff_binomial_call(1.0, 1.0, 1.0);
  op::hedge_ratio_binomial(1.0, 1.0, 1.0, 1.0);
  op::loan_binomial(1.0, 1.0, 1.0, 1.0, 1.0);
  op::price_binomial_one_period(1.0, 1.0, 1.0, 1.0, 1.0);
  op::price_risk_neutral_one_period(1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0);
  op::check_put_call_parity(1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0);
  op::profit_call(1.0, 1.0, 1.0, 1.0, 1.0);
  fw::forward_price_no_div(1.0, 1.0, 1.0);
  fw::forward_price_with_div(1.0, 1.0, 1.0, 1.0);
  fw::forward_price_cont_yield(1.0, 1.0, 1.0, 1.0);
  rt::compound_discrete(1.0, 1.0, 1, 1.0);
  rt::compound_continuous(1.0, 1.0, 1.0);
  rt::roll_forward_cont(1.0, 1.0, 1.0);
  rt::roll_back_cont(1.0, 1.0, 1.0);
  rt::nominal_to_continuous(1.0, 1.0);
  rt::continuous_to_nominal(1.0, 1.0);
  // The _n forms of those over sequences.
  eq::index_price_weighted_n(p, n, 1.0);
  eq::index_cap_weighted_n(1.0, p, n, p, n, 0.0);
  eq::index_value_line_geo_n(1.0, p, n, p, n);
  eq::index_value_line_arith_n(1.0, p, n, p, n);
  eq::ddm_multi_period_n(p, n, 1.0, 1.0);
  eq::ddm_infinite_n(p, n, 1.0);
}
