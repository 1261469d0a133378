// Argument casters for double and int.
//
// pybind11 3.1.0 renders a double parameter as "typing.SupportsFloat | typing.SupportsIndex" and
// an int as "typing.SupportsInt | typing.SupportsIndex" in every signature, docstring and
// TypeError. pyquorvant promises "typing.SupportsFloat" and "typing.SupportsInt", the text
// 3.0.1 produced, while keeping 3.1.0 for its vectorcall dispatch (about twice as fast per call).
// These full specialisations restore the names and keep pybind11's conversion rules:
//
//   double: a float (or subclass) as is; otherwise PyFloat_AsDouble (__float__ or __index__);
//           if that fails on a number, float() once more. Strings, None and complex are refused.
//   int:    a float (or subclass) is always refused, 12.0 included; otherwise the integer index,
//           which must fit in 32 bits; if that fails on a number, int() once more (truncating:
//           Decimal("12.7") gives 12), which must fit too.
//
// Exceptions raised on the way are discarded: a refused argument is a pybind11 TypeError.
// Include this header after <pybind11/pybind11.h> and before anything that casts a double or int.
#pragma once

#include <pybind11/pybind11.h>

#include <climits>

namespace pybind11::detail {

template <>
class type_caster<double> {
 public:
  bool load(handle src, bool convert) {
    if (!src) {
      return false;
    }
    if (!convert && !PyFloat_Check(src.ptr()) && !PyLong_Check(src.ptr())) {
      return false;
    }
    const double d = PyFloat_AsDouble(src.ptr());
    if (d == -1.0 && PyErr_Occurred() != nullptr) {
      PyErr_Clear();
      if (convert && PyNumber_Check(src.ptr()) != 0) {
        const auto retry = reinterpret_steal<object>(PyNumber_Float(src.ptr()));
        PyErr_Clear();
        return load(retry, false);
      }
      return false;
    }
    value = d;
    return true;
  }

  static handle cast(double src, return_value_policy /*policy*/, handle /*parent*/) {
    return PyFloat_FromDouble(src);
  }

  PYBIND11_TYPE_CASTER(double, io_name("typing.SupportsFloat", "float"));
};

template <>
class type_caster<int> {
 public:
  bool load(handle src, bool convert) {
    if (!src || PyFloat_Check(src.ptr())) {
      return false;
    }
    if (!convert && !PyLong_Check(src.ptr()) && !PyIndex_Check(src.ptr())) {
      return false;
    }
    const long v = PyLong_AsLong(src.ptr());
    const bool raised = v == -1 && PyErr_Occurred() != nullptr;
    if (raised || v < INT_MIN || v > INT_MAX) {
      PyErr_Clear();
      if (convert && PyNumber_Check(src.ptr()) != 0) {
        const auto retry = reinterpret_steal<object>(PyNumber_Long(src.ptr()));
        PyErr_Clear();
        return load(retry, false);
      }
      return false;
    }
    value = static_cast<int>(v);
    return true;
  }

  static handle cast(int src, return_value_policy /*policy*/, handle /*parent*/) {
    return PyLong_FromLong(src);
  }

  PYBIND11_TYPE_CASTER(int, io_name("typing.SupportsInt", "int"));
};

}  // namespace pybind11::detail
