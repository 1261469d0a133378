// pyquorvant_ufunc.forwards: the ufunc of each row of src/formulas/forwards.hpp, in its order.
#include "formulas/forwards.hpp"
#include "lanes/loop.hpp"

namespace quorvant::ufunc {

const Table forwards = table_of<formulas::forwards::table>();

}  // namespace quorvant::ufunc
