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
//           Decimal("12.7") gives 12), which must fit too. Complex numbers are refused.
//
// An ordinary exception (an Exception) raised on the way is discarded: a refused argument is a
// pybind11 TypeError. Anything that is not an Exception (KeyboardInterrupt, SystemExit) and
// MemoryError are never discarded and never retried: they leave the call unchanged.
// Complex numbers include numpy's complex scalars, which are not all complex subclasses and whose
// __float__ and __int__ drop the imaginary part; they are recognised without importing numpy.
// Include this header after <pybind11/pybind11.h> and before anything that casts a double or int.
#pragma once

#include <pybind11/pybind11.h>

#include <climits>
#include <cstring>

namespace pybind11::detail {

namespace quorvant_casters {

// Clears the pending exception when a conversion may discard it; otherwise hands it to
// pybind11's dispatcher, which restores it as the call's own exception. An interrupt or an
// exhausted heap must not turn into a refusal, nor be answered by running the conversion again.
PYBIND11_NOINLINE void discard_or_propagate() {
  PyObject* type = PyErr_Occurred();
  if (PyErr_GivenExceptionMatches(type, PyExc_Exception) == 0 ||
      PyErr_GivenExceptionMatches(type, PyExc_MemoryError) != 0) {
    throw error_already_set();
  }
  PyErr_Clear();
}

inline bool is_static(PyTypeObject* type) { return (type->tp_flags & Py_TPFLAGS_HEAPTYPE) == 0; }

// Whether type is complex or a subclass, or a numpy complex scalar type. numpy.complexfloating, the
// base of complex64, complex128 and clongdouble (only the middle one derives from complex), is a
// static type: a class statement can borrow its name, not that, so the name of a static base is
// proof enough. numpy is neither imported nor looked up.
PYBIND11_NOINLINE bool has_complex_base(PyTypeObject* type) {
  PyObject* mro = type->tp_mro;
  for (Py_ssize_t i = 0; mro != nullptr && i < PyTuple_GET_SIZE(mro); ++i) {
    auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
    if (base == &PyComplex_Type ||
        (is_static(base) && std::strcmp(base->tp_name, "numpy.complexfloating") == 0)) {
      return true;
    }
  }
  return false;
}

// The answer for the last static type asked about is kept: the items of a sequence are mostly of
// one type (a numpy array yields nothing else), and a static type lives as long as the process,
// so its address never comes back as another type's.
inline bool is_complex(PyObject* obj) {
  static PyTypeObject* last = nullptr;
  static bool last_answer = false;
  PyTypeObject* type = Py_TYPE(obj);
  if (type == last) {
    return last_answer;
  }
  const bool answer = has_complex_base(type);
  if (is_static(type)) {
    last = type;
    last_answer = answer;
  }
  return answer;
}

// A complex number, Python's or numpy's; exact floats and ints, the common case, are known not to
// be one without a look at the bases of their type.
inline bool is_complex_number(PyObject* obj) {
  return !PyFloat_CheckExact(obj) && !PyLong_CheckExact(obj) && is_complex(obj);
}

}  // namespace quorvant_casters

template <>
class type_caster<double> {
 public:
  bool load(handle src, bool convert) {
    if (!src) {
      return false;
    }
    PyObject* obj = src.ptr();
    if (!convert && !PyFloat_Check(obj) && !PyLong_Check(obj)) {
      return false;
    }
    if (quorvant_casters::is_complex_number(obj)) {
      return false;
    }
    const double d = PyFloat_AsDouble(obj);
    if (d == -1.0 && PyErr_Occurred() != nullptr) {
      quorvant_casters::discard_or_propagate();
      if (convert && PyNumber_Check(obj) != 0) {
        const auto retry = reinterpret_steal<object>(PyNumber_Float(obj));
        if (!retry) {
          quorvant_casters::discard_or_propagate();
        }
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
    if (quorvant_casters::is_complex_number(src.ptr())) {
      return false;
    }
    const long v = PyLong_AsLong(src.ptr());
    const bool raised = v == -1 && PyErr_Occurred() != nullptr;
    if (raised || v < INT_MIN || v > INT_MAX) {
      if (raised) {
        quorvant_casters::discard_or_propagate();
      }
      if (convert && PyNumber_Check(src.ptr()) != 0) {
        const auto retry = reinterpret_steal<object>(PyNumber_Long(src.ptr()));
        if (!retry) {
          quorvant_casters::discard_or_propagate();
        }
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
