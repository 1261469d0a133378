// pyquorvant_ufunc.equity: the ufunc of each row of src/formulas/equity.hpp, in its order.
#include "formulas/equity.hpp"
#include "lanes/loop.hpp"

namespace quorvant::ufunc {

const Table equity = table_of<formulas::equity::table>();

}  // namespace quorvant::ufunc
