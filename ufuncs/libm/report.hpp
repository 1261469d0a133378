// The functions of _ufuncs that report the probe's choice (report.cpp).
#pragma once

#include <Python.h>

namespace quorvant::libm {

extern PyMethodDef report_methods[];

}  // namespace quorvant::libm
