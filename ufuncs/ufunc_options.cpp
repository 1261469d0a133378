// pyquorvant_ufunc.options: one row per formula, in pyquorvant.options's order.
#include "libm/block.hpp"
#include "steps/options.hpp"
#include "ufunc.hpp"

namespace quorvant::ufunc {

namespace op = steps::options;

const Table options = {
    row<op::payoff_call>("payoff_call"),
    row<op::payoff_put>("payoff_put"),
    row<op::payoff_asian_call>("payoff_asian_call"),
    row<op::payoff_binomial_call>("payoff_binomial_call"),
    row<op::hedge_ratio_binomial>("hedge_ratio_binomial"),
    row<op::loan_binomial>("loan_binomial"),
    row<op::price_binomial_one_period>("price_binomial_one_period"),
    block_row<op::price_risk_neutral_one_period<BlockLibm>>("price_risk_neutral_one_period"),
    block_row<op::check_put_call_parity<BlockLibm>>("check_put_call_parity"),
    block_row<op::profit_call<BlockLibm>>("profit_call"),
};

}  // namespace quorvant::ufunc
