// pyquorvant_ufunc.options: one row per formula, in pyquorvant.options's order.
#include "lanes/loop.hpp"
#include "steps/options.hpp"
#include "ufunc.hpp"

namespace quorvant::ufunc {

using lanes::LaneLibm;
using lanes::LaneLibm8;
namespace op = steps::options;

const Table options = {
    entry<op::payoff_call<>>("payoff_call"),
    entry<op::payoff_put<>>("payoff_put"),
    entry<op::payoff_asian_call<>>("payoff_asian_call"),
    entry<op::payoff_binomial_call<>>("payoff_binomial_call"),
    entry<op::hedge_ratio_binomial<>>("hedge_ratio_binomial"),
    entry<op::loan_binomial<>>("loan_binomial"),
    lane_entry<op::price_binomial_one_period<>, op::price_binomial_one_period<LaneLibm>,
               op::price_binomial_one_period<LaneLibm8>>("price_binomial_one_period"),
    lane_entry<op::price_risk_neutral_one_period<>, op::price_risk_neutral_one_period<LaneLibm>,
               op::price_risk_neutral_one_period<LaneLibm8>>("price_risk_neutral_one_period"),
    lane_entry<op::check_put_call_parity<>, op::check_put_call_parity<LaneLibm>,
               op::check_put_call_parity<LaneLibm8>>("check_put_call_parity"),
    lane_entry<op::profit_call<>, op::profit_call<LaneLibm>, op::profit_call<LaneLibm8>>(
        "profit_call"),
};

}  // namespace quorvant::ufunc
