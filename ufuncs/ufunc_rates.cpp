// pyquorvant_ufunc.rates: one row per formula, in pyquorvant.rates's order.
#include "steps/rates.hpp"
#include "ufunc.hpp"

namespace quorvant::ufunc {

namespace rt = steps::rates;

const Table rates = {
    row<rt::compound_discrete>("compound_discrete"),
    row<rt::compound_continuous>("compound_continuous"),
    row<rt::roll_forward_cont>("roll_forward_cont"),
    row<rt::roll_back_cont>("roll_back_cont"),
    row<rt::nominal_to_continuous>("nominal_to_continuous"),
    row<rt::continuous_to_nominal>("continuous_to_nominal"),
};

}  // namespace quorvant::ufunc
