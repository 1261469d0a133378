// pyquorvant.forwards: one row per core function, in registration order.
#include "bindings.hpp"
#include "quorvant/forwards.hpp"

namespace py = pybind11;

// Exposes the three forward price functions to Python, each called directly with its converted
// arguments.
void quorvant::bindings::register_forwards(py::module_& m) {
  namespace fw = quorvant::forwards;
  m.def("forward_price_no_div", &fw::forward_price_no_div,
        "Calculate forward price for an asset with no dividends", py::arg("S"), py::arg("r"),
        py::arg("tau"));
  m.def("forward_price_with_div", &fw::forward_price_with_div,
        "Calculate forward price for an asset with known discrete dividend", py::arg("S"),
        py::arg("D"), py::arg("r"), py::arg("tau"));
  // The rate precedes the yield, and both are doubles: in (100.0, 0.05, 0.02, 1.0), r is 0.05 and
  // q is 0.02. Swapped, they raise no type error.
  m.def("forward_price_cont_yield", &fw::forward_price_cont_yield,
        "Calculate forward price for an asset with continuous dividend yield", py::arg("S"),
        py::arg("r"), py::arg("q"), py::arg("tau"));
}
