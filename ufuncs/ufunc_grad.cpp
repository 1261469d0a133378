// The ufuncs of the partials: one per formula over scalars, named <name>_grad, whose outputs are
// the value and the partial along each floating-point parameter in order (for a pair result, the
// first and second of each in turn). Each element runs what the public functions of
// quorvant/grad.hpp run (src/grad/formulas.hpp), compiled with the same floating-point flags, so
// every layout and thread count gives their bits; exp, log and pow are the C library's calls.
#include "grad/formulas.hpp"
#include "ufunc.hpp"

namespace quorvant::ufunc {

const Table grad_equity = {
    entry<&grad::equity::market_cap::run>("market_cap_grad"),
    entry<&grad::equity::ownership_fraction::run>("ownership_fraction_grad"),
    entry<&grad::equity::return_simple::run>("return_simple_grad"),
    entry<&grad::equity::profit_simple::run, pool::kCallsLibm>("profit_simple_grad"),
    entry<&grad::equity::profit_with_costs::run, pool::kCallsLibm>("profit_with_costs_grad"),
    entry<&grad::equity::ddm_single_period::run>("ddm_single_period_grad"),
    entry<&grad::equity::cost_of_equity::run>("cost_of_equity_grad"),
    entry<&grad::equity::ddm_gordon_growth::run>("ddm_gordon_growth_grad"),
};

const Table grad_options = {
    entry<&grad::options::payoff_call::run>("payoff_call_grad"),
    entry<&grad::options::payoff_put::run>("payoff_put_grad"),
    entry<&grad::options::payoff_asian_call::run>("payoff_asian_call_grad"),
    entry<&grad::options::payoff_binomial_call::run>("payoff_binomial_call_grad"),
    entry<&grad::options::hedge_ratio_binomial::run>("hedge_ratio_binomial_grad"),
    entry<&grad::options::loan_binomial::run>("loan_binomial_grad"),
    entry<&grad::options::price_binomial_one_period::run, pool::kCallsLibm>(
        "price_binomial_one_period_grad"),
    entry<&grad::options::price_risk_neutral_one_period::run, pool::kCallsLibm>(
        "price_risk_neutral_one_period_grad"),
    entry<&grad::options::profit_call::run, pool::kCallsLibm>("profit_call_grad"),
};

const Table grad_forwards = {
    entry<&grad::forwards::forward_price_no_div::run, pool::kCallsLibm>(
        "forward_price_no_div_grad"),
    entry<&grad::forwards::forward_price_with_div::run, pool::kCallsLibm>(
        "forward_price_with_div_grad"),
    entry<&grad::forwards::forward_price_cont_yield::run, pool::kCallsLibm>(
        "forward_price_cont_yield_grad"),
};

const Table grad_rates = {
    entry<&grad::rates::compound_discrete::run, pool::kCallsLibm>("compound_discrete_grad"),
    entry<&grad::rates::compound_continuous::run, pool::kCallsLibm>("compound_continuous_grad"),
    entry<&grad::rates::roll_forward_cont::run, pool::kCallsLibm>("roll_forward_cont_grad"),
    entry<&grad::rates::roll_back_cont::run, pool::kCallsLibm>("roll_back_cont_grad"),
    entry<&grad::rates::nominal_to_continuous::run, pool::kCallsLibm>("nominal_to_continuous_grad"),
    entry<&grad::rates::continuous_to_nominal::run, pool::kCallsLibm>("continuous_to_nominal_grad"),
};

}  // namespace quorvant::ufunc
