// pyquorvant_ufunc.forwards: one row per formula, in pyquorvant.forwards's order.
#include "libm/block.hpp"
#include "steps/forwards.hpp"
#include "ufunc.hpp"

namespace quorvant::ufunc {

namespace fw = steps::forwards;

const Table forwards = {
    block_row<fw::forward_price_no_div<BlockLibm>>("forward_price_no_div"),
    block_row<fw::forward_price_with_div<BlockLibm>>("forward_price_with_div"),
    block_row<fw::forward_price_cont_yield<BlockLibm>>("forward_price_cont_yield"),
};

}  // namespace quorvant::ufunc
