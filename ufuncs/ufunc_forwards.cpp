// pyquorvant_ufunc.forwards: one row per formula, in pyquorvant.forwards's order.
#include "lanes/loop.hpp"
#include "steps/forwards.hpp"
#include "ufunc.hpp"

namespace quorvant::ufunc {

using lanes::LaneLibm;
using lanes::LaneLibm8;
namespace fw = steps::forwards;

const Table forwards = {
    lane_entry<fw::forward_price_no_div<>, fw::forward_price_no_div<LaneLibm>,
               fw::forward_price_no_div<LaneLibm8>>("forward_price_no_div"),
    lane_entry<fw::forward_price_with_div<>, fw::forward_price_with_div<LaneLibm>,
               fw::forward_price_with_div<LaneLibm8>>("forward_price_with_div"),
    lane_entry<fw::forward_price_cont_yield<>, fw::forward_price_cont_yield<LaneLibm>,
               fw::forward_price_cont_yield<LaneLibm8>>("forward_price_cont_yield"),
};

}  // namespace quorvant::ufunc
