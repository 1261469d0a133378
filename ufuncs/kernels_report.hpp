// _ufuncs.kernels(), which reports the probe's choice (report.cpp).
#pragma once

#include <Python.h>

namespace quorvant::libm {

// kernels() -> dict: for exp, log and pow, (kernel, reason).
PyObject* kernels(PyObject* module, PyObject* unused);

}  // namespace quorvant::libm
