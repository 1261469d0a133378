// pyquorvant_ufunc.rates: the ufunc of each row of src/formulas/rates.hpp, in its order.
#include "formulas/rates.hpp"
#include "lanes/loop.hpp"

namespace quorvant::ufunc {

const Table rates = table_of<formulas::rates::table>();

}  // namespace quorvant::ufunc
