// _ufuncs.kernels(), which reports the probe's choice (kernels_report.cpp).
#pragma once

#include <Python.h>

namespace quorvant::ufunc {

// kernels() -> dict: for exp, log and pow, (kernel, reason).
PyObject* kernels_report(PyObject* module, PyObject* unused);

}  // namespace quorvant::ufunc
