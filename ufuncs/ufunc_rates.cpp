// pyquorvant_ufunc.rates: one row per formula, in pyquorvant.rates's order.
#include "libm/block.hpp"
#include "steps/rates.hpp"
#include "ufunc.hpp"

namespace quorvant::ufunc {

namespace rt = steps::rates;

const Table rates = {
    row<rt::compound_discrete>("compound_discrete"),
    block_row<rt::compound_continuous<BlockLibm>>("compound_continuous"),
    block_row<rt::roll_forward_cont<BlockLibm>>("roll_forward_cont"),
    block_row<rt::roll_back_cont<BlockLibm>>("roll_back_cont"),
    block_row<rt::nominal_to_continuous<BlockLibm>>("nominal_to_continuous"),
    block_row<rt::continuous_to_nominal<BlockLibm>>("continuous_to_nominal"),
};

}  // namespace quorvant::ufunc
