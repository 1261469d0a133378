// pyquorvant_ufunc.rates: one row per formula, in pyquorvant.rates's order.
#include "lanes/loop.hpp"
#include "steps/rates.hpp"
#include "ufunc.hpp"

namespace quorvant::ufunc {

using lanes::LaneLibm;
using lanes::LaneLibm8;
namespace rt = steps::rates;

const Table rates = {
    // In the lanes, m is its exact doubles.
    lane_entry<rt::compound_discrete<>,
               rt::compound_discrete<LaneLibm, LaneLibm::Value, LaneLibm::Value>,
               rt::compound_discrete<LaneLibm8, LaneLibm8::Value, LaneLibm8::Value>>(
        "compound_discrete"),
    lane_entry<rt::compound_continuous<>, rt::compound_continuous<LaneLibm>,
               rt::compound_continuous<LaneLibm8>>("compound_continuous"),
    lane_entry<rt::roll_forward_cont<>, rt::roll_forward_cont<LaneLibm>,
               rt::roll_forward_cont<LaneLibm8>>("roll_forward_cont"),
    lane_entry<rt::roll_back_cont<>, rt::roll_back_cont<LaneLibm>, rt::roll_back_cont<LaneLibm8>>(
        "roll_back_cont"),
    lane_entry<rt::nominal_to_continuous<>, rt::nominal_to_continuous<LaneLibm>,
               rt::nominal_to_continuous<LaneLibm8>>("nominal_to_continuous"),
    lane_entry<rt::continuous_to_nominal<>, rt::continuous_to_nominal<LaneLibm>,
               rt::continuous_to_nominal<LaneLibm8>>("continuous_to_nominal"),
};

}  // namespace quorvant::ufunc
