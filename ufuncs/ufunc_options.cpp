// pyquorvant_ufunc.options: the ufunc of each row of src/formulas/options.hpp, in its order.
#include "formulas/options.hpp"
#include "lanes/loop.hpp"

namespace quorvant::ufunc {

const Table options = table_of<formulas::options::table>();

}  // namespace quorvant::ufunc
