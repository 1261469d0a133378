// _ufuncs.kernels(): the probe's choice per function, for pyquorvant_ufunc.kernels().
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "libm/probe.hpp"
#include "libm/report.hpp"

namespace quorvant::libm {

namespace {

PyObject* kernels(PyObject* /*module*/, PyObject* /*unused*/) {
  const Choice& c = exp_choice();
  return Py_BuildValue("{s(ss)}", "exp", c.name, c.reason.c_str());
}

}  // namespace

PyMethodDef report_methods[] = {
    {"kernels", kernels, METH_NOARGS,
     "kernels() -> dict: for each of exp, log and pow that a kernel may serve, (kernel, reason)."},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace quorvant::libm
