// pyquorvant_ufunc.forwards: one row per formula, in pyquorvant.forwards's order.
#include "steps/forwards.hpp"
#include "ufunc.hpp"

namespace quorvant::ufunc {

namespace fw = steps::forwards;

const Table forwards = {
    row<fw::forward_price_no_div>("forward_price_no_div"),
    row<fw::forward_price_with_div>("forward_price_with_div"),
    row<fw::forward_price_cont_yield>("forward_price_cont_yield"),
};

}  // namespace quorvant::ufunc
