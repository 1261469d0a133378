// _ufuncs.kernels(): the probe's choice per function (kernels/probe.hpp), for
// pyquorvant_ufunc.kernels().
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "kernels/probe.hpp"
#include "kernels_report.hpp"

namespace quorvant::ufunc {

PyObject* kernels_report(PyObject* /*module*/, PyObject* /*unused*/) {
  const kernels::Choice& e = kernels::exp_choice();
  const kernels::Choice& l = kernels::log_choice();
  const kernels::PairChoice& p = kernels::pow_choice();
  return Py_BuildValue("{s(ss)s(ss)s(ss)}", "exp", e.name, e.reason.c_str(), "log", l.name,
                       l.reason.c_str(), "pow", p.name, p.reason.c_str());
}

}  // namespace quorvant::ufunc
