// Argument caster for std::vector<double>: pybind11's own list_caster, with two shortcuts.
//
// pybind11 copies a sequence item by item through the iterator protocol, a handle per item and
// a caster per item: about 20 ns per float of a list, and 36 ns per element of a float64 numpy
// array, whose data are already the doubles wanted. The shortcuts give the same vector:
//
//   exact list or tuple: read the item array in place, taking an exact float's value directly
//     and converting every other item with the same double caster as before. Items are read the
//     way the list iterator reads them (the length re-checked before each one, each item that
//     can run Python code held until the next one is fetched), so an item's __float__ that grows,
//     shrinks or clears the list sees the conversion behave exactly as the standard one.
//   exact memoryview, array.array or numpy.ndarray exporting a one-dimensional, contiguous buffer
//     of native doubles (format "d"): copy the buffer. Iterating such an object yields those very
//     doubles (float or numpy.float64 objects), which the double caster takes as they are.
//
// Everything else, subclasses included (they may override __getitem__, __iter__ or __len__), and
// any buffer that is strided, multi-dimensional, byte-swapped or of another item type, goes
// through list_caster unchanged, so what is accepted, refused or raised stays pybind11's, with
// one exception: a length too large to reserve is a MemoryError, as a length too large to
// allocate already is, not the ValueError("vector::reserve") of a translated std::length_error.
// With QUORVANT_STANDARD_SEQUENCES the shortcuts are left out and every sequence takes that path.
// Include after <pybind11/stl.h> and before anything that casts a std::vector<double>.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "casters.hpp"

namespace pybind11::detail {

namespace quorvant_sequences {

// The type module.name, provided that module is already in sys.modules: never imports, since
// an import run from inside an argument conversion could run arbitrary code. Found once, the
// type is kept for the life of the process (numpy's ndarray is a static type; array.array is a
// heap type, held by this reference so that its address cannot be reused).
inline PyTypeObject* imported_type(const char* module, const char* name) {
  PyObject* mod = PyImport_GetModule(str(module).ptr());
  if (mod == nullptr) {
    if (PyErr_Occurred() != nullptr) {
      quorvant_casters::discard_or_propagate();
    }
    return nullptr;
  }
  PyObject* type = PyObject_GetAttrString(mod, name);
  Py_DECREF(mod);
  if (type == nullptr) {
    quorvant_casters::discard_or_propagate();
    return nullptr;
  }
  if (!PyType_Check(type)) {
    Py_DECREF(type);
    return nullptr;
  }
  return reinterpret_cast<PyTypeObject*>(type);  // the reference is deliberately never released
}

// Whether type is exactly one of the three buffer exporters whose iteration is known to yield
// the exported doubles. The name comparison keeps sys.modules out of every other call.
inline bool is_plain_exporter(PyTypeObject* type) {
  if (type == &PyMemoryView_Type) {
    return true;
  }
  static PyTypeObject* ndarray = nullptr;
  static PyTypeObject* array = nullptr;
  if (type == ndarray || type == array) {
    return true;
  }
  if (ndarray == nullptr && std::strcmp(type->tp_name, "numpy.ndarray") == 0) {
    PyTypeObject* found = imported_type("numpy", "ndarray");
    // numpy's ndarray is a static type; a class statement can borrow the name, not that.
    if (found != nullptr && (found->tp_flags & Py_TPFLAGS_HEAPTYPE) == 0) {
      ndarray = found;
    } else {
      Py_XDECREF(found);
    }
    return type == ndarray;
  }
  if (array == nullptr && std::strcmp(type->tp_name, "array.array") == 0) {
    array = imported_type("array", "array");
    return type == array;
  }
  return false;
}

// "d" (or "@d"): a double in native byte order, the one format memoryview itself unpacks too.
inline bool is_native_double(const char* format) {
  if (format == nullptr) {
    return false;
  }
  if (format[0] == '@') {
    ++format;
  }
  return format[0] == 'd' && format[1] == '\0';
}

}  // namespace quorvant_sequences

template <>
struct type_caster<std::vector<double>> : list_caster<std::vector<double>, double> {
  bool load(handle src, bool convert) {
    if (!src) {
      return false;
    }
#ifndef QUORVANT_STANDARD_SEQUENCES
    PyTypeObject* type = Py_TYPE(src.ptr());
    if (type == &PyList_Type || type == &PyTuple_Type) {
      return load_items(src.ptr(), convert);
    }
    if (quorvant_sequences::is_plain_exporter(type) && load_buffer(src.ptr())) {
      return true;
    }
#endif
    return load_standard(src, convert);
  }

 private:
  // list_caster reserves the length that the sequence reports before it reads any item. Beyond
  // the vector's max_size (2**60 - 1 doubles with a 64-bit libstdc++) reserve throws
  // std::length_error instead of std::bad_alloc; either way no item has been read, and what the
  // caller must learn is that the memory is not there. Nothing else in list_caster throws
  // std::length_error.
  bool load_standard(handle src, bool convert) {
    try {
      return list_caster::load(src, convert);
    } catch (const std::length_error&) {
      throw std::bad_alloc();
    }
  }

#ifndef QUORVANT_STANDARD_SEQUENCES
  // The list iterator re-reads the length and the item array before every item, and the loop
  // in list_caster keeps the current item alive until the next has been fetched. Exact floats
  // run no Python code, so a run of them is read without either precaution; any other item may
  // run Python code (its conversion, or its release) that changes the list, so after it the
  // length and the item array are read afresh.
  bool load_items(PyObject* seq, bool convert) {
    value.clear();
    value.reserve(static_cast<std::size_t>(PySequence_Fast_GET_SIZE(seq)));
    object held;
    Py_ssize_t i = 0;
    while (i < PySequence_Fast_GET_SIZE(seq)) {
      PyObject* item = PySequence_Fast_ITEMS(seq)[i++];
      if (PyFloat_CheckExact(item)) {
        value.push_back(PyFloat_AS_DOUBLE(item));
        held = object();  // may run a __del__ that changes the list, which is then read afresh
        i = append_floats(PySequence_Fast_ITEMS(seq), i, PySequence_Fast_GET_SIZE(seq));
        continue;
      }
      held = reinterpret_borrow<object>(item);  // the previous item is released after this one
      make_caster<double> conv;
      if (!conv.load(held, convert)) {
        return false;
      }
      value.push_back(cast_op<double&&>(std::move(conv)));
    }
    return true;
  }

  // Appends items[i], items[i + 1], ... while they are exact floats, and returns the index of the
  // first item that is not. No Python code runs here, so n cannot change. Flattened because
  // GCC otherwise calls push_back out of line, which triples the cost per item.
#if defined(__GNUC__)
  __attribute__((flatten))
#endif
  Py_ssize_t
  append_floats(PyObject* const* items, Py_ssize_t i, const Py_ssize_t n) {
    for (; i < n; ++i) {
      PyObject* item = items[i];
      if (!PyFloat_CheckExact(item)) {
        break;
      }
      value.push_back(PyFloat_AS_DOUBLE(item));
    }
    return i;
  }

  // False (with no exception set) when the buffer is not one-dimensional contiguous native
  // doubles; the standard conversion then decides, and raises whatever it raises.
  bool load_buffer(PyObject* obj) {
    Py_buffer view;
    if (PyObject_GetBuffer(obj, &view, PyBUF_RECORDS_RO) != 0) {
      quorvant_casters::discard_or_propagate();
      return false;
    }
    const bool doubles = view.ndim == 1 && view.itemsize == sizeof(double) &&
                         quorvant_sequences::is_native_double(view.format) &&
                         (view.shape[0] < 2 || view.strides[0] == sizeof(double));
    if (doubles) {
      const auto n = static_cast<std::size_t>(view.shape[0]);
      try {
        value.clear();
        if (n == 0) {
          // Nothing to copy: an empty exporter may hand out any pointer, even an odd one.
        } else if (reinterpret_cast<std::uintptr_t>(view.buf) % alignof(double) == 0) {
          const auto* first = static_cast<const double*>(view.buf);
          value.assign(first, first + n);
        } else {  // numpy allows unaligned arrays; their bytes are copied as they are
          value.resize(n);
          std::memcpy(value.data(), view.buf, n * sizeof(double));
        }
      } catch (...) {
        PyBuffer_Release(&view);
        throw;
      }
    }
    PyBuffer_Release(&view);
    return doubles;
  }
#endif
};

}  // namespace pybind11::detail
