// pyquorvant_ufunc.forwards: one row per formula, in pyquorvant.forwards's order.
#include "lanes/loop.hpp"
#include "steps/forwards.hpp"
#include "ufunc.hpp"

namespace quorvant::ufunc {

using lanes::LaneLibm;
namespace fw = steps::forwards;

// Registers the forward price formulas, all through lane_entry, so each name covers two
// instantiations of one step template. The default arguments come first and LaneLibm second; a
// change to a template reaches both.
const Table forwards = {
    lane_entry<fw::forward_price_no_div<>, fw::forward_price_no_div<LaneLibm>>(
        "forward_price_no_div"),
    lane_entry<fw::forward_price_with_div<>, fw::forward_price_with_div<LaneLibm>>(
        "forward_price_with_div"),
    lane_entry<fw::forward_price_cont_yield<>, fw::forward_price_cont_yield<LaneLibm>>(
        "forward_price_cont_yield"),
};

}  // namespace quorvant::ufunc
