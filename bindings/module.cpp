// The pyquorvant module: its docstring, then each submodule followed by its table's functions.
#include "bindings.hpp"
#include "formulas/equity.hpp"
#include "formulas/forwards.hpp"
#include "formulas/options.hpp"
#include "formulas/rates.hpp"

namespace qb = quorvant::bindings;
namespace qf = quorvant::formulas;

PYBIND11_MODULE(pyquorvant, m) {
  m.doc() = "Quorvant - A bilingual quantitative finance toolkit";
  auto equity = m.def_submodule(qf::equity::table::group, "Equity analysis functions");
  qb::define_all<qf::equity::table>(equity);
  auto options =
      m.def_submodule(qf::options::table::group, "Options pricing and analysis functions");
  qb::define_all<qf::options::table>(options);
  auto forwards = m.def_submodule(qf::forwards::table::group, "Forward contract pricing functions");
  qb::define_all<qf::forwards::table>(forwards);
  auto rates = m.def_submodule(qf::rates::table::group, "Interest rate and discounting functions");
  qb::define_all<qf::rates::table>(rates);
}
