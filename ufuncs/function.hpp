// The type of pyquorvant_ufunc's published functions (function.cpp).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace quorvant::ufunc {

// Adds the type to the module as `function`; -1 with an exception set on failure.
int add_function_type(PyObject* module);

}  // namespace quorvant::ufunc
