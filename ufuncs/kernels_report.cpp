// _ufuncs.kernels(): the probe's choice per function, for pyquorvant_ufunc.kernels().
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "libm/probe.hpp"
#include "libm/report.hpp"

namespace quorvant::libm {

PyObject* kernels(PyObject* /*module*/, PyObject* /*unused*/) {
  const Choice& e = exp_choice();
  const Choice& l = log_choice();
  const PairChoice& p = pow_choice();
  return Py_BuildValue("{s(ss)s(ss)s(ss)}", "exp", e.name, e.reason.c_str(), "log", l.name,
                       l.reason.c_str(), "pow", p.name, p.reason.c_str());
}

}  // namespace quorvant::libm
