// pyquorvant.rates: one row per core function, in registration order.
#include "bindings.hpp"
#include "quorvant/rates.hpp"

namespace py = pybind11;

// Exposes compounding, discounting and rate conversion to Python as independent, stateless calls.
// In these rows the string "m" is a Python keyword name, unrelated to the C++ variable m, the
// module being filled.
void quorvant::bindings::register_rates(py::module_& m) {
  namespace rt = quorvant::rates;
  m.def("compound_discrete", &rt::compound_discrete,
        "Calculate compound interest with discrete compounding", py::arg("p0"), py::arg("r"),
        py::arg("m"), py::arg("years"));
  m.def("compound_continuous", &rt::compound_continuous,
        "Calculate compound interest with continuous compounding", py::arg("p0"), py::arg("r"),
        py::arg("t"));
  m.def("roll_forward_cont", &rt::roll_forward_cont,
        "Roll a value forward in time using continuous compounding", py::arg("P_t"), py::arg("r"),
        py::arg("tau"));
  // Takes the same argument names as roll_forward_cont, so only the bound address sets the
  // direction.
  m.def("roll_back_cont", &rt::roll_back_cont,
        "Discount a value back in time using continuous compounding", py::arg("P_t"), py::arg("r"),
        py::arg("tau"));
  m.def("nominal_to_continuous", &rt::nominal_to_continuous,
        "Convert nominal (discrete) interest rate to continuous compounding rate", py::arg("R"),
        py::arg("m"));
  // Keyword names are case sensitive: this row takes r, while nominal_to_continuous takes R.
  m.def("continuous_to_nominal", &rt::continuous_to_nominal,
        "Convert continuous compounding rate to nominal (discrete) interest rate", py::arg("r"),
        py::arg("m"));
}
