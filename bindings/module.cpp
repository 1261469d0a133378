// The pyquorvant module: its docstring, then each submodule followed by its registrations.
#include "bindings.hpp"

namespace qb = quorvant::bindings;

// Runs when Python first imports the module, creating each submodule before its register function
// fills it. The parent holds a reference to each one, so they outlive the local handles here.
PYBIND11_MODULE(pyquorvant, m) {
  m.doc() = "Quorvant - A bilingual quantitative finance toolkit";
  auto equity = m.def_submodule("equity", "Equity analysis functions");
  qb::register_equity(equity);
  auto options = m.def_submodule("options", "Options pricing and analysis functions");
  qb::register_options(options);
  auto forwards = m.def_submodule("forwards", "Forward contract pricing functions");
  qb::register_forwards(forwards);
  auto rates = m.def_submodule("rates", "Interest rate and discounting functions");
  qb::register_rates(rates);
}
