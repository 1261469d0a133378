// quorvant_loops: hand-written floors for converting a Python sequence of floats, for the
// benchmarks only. Each function gives equity.index_price_weighted(x, D), (0.0 + x[0] + x[1] +
// ...) / D, from an exact list or tuple of exact floats, or from a buffer of native doubles
// that is one-dimensional and contiguous, and trusts its input that far (nothing is checked
// beyond what keeps it memory-safe).
//
//   direct_*: the loop reads the container in place and sums as it reads; no vector at all.
//   copied_*: the loop copies into a reserved std::vector<double>, then calls the core function,
//             which is the least any conversion to the core's argument type can do.
#include <pybind11/pybind11.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "quorvant/equity.hpp"

namespace py = pybind11;

namespace {

PyObject* const* items_of(py::handle seq, Py_ssize_t& n) {
  if (!PyList_CheckExact(seq.ptr()) && !PyTuple_CheckExact(seq.ptr())) {
    throw py::type_error("a list or a tuple");
  }
  n = PySequence_Fast_GET_SIZE(seq.ptr());
  return PySequence_Fast_ITEMS(seq.ptr());
}

double direct_sequence(py::handle seq, double D) {
  Py_ssize_t n = 0;
  PyObject* const* items = items_of(seq, n);
  double s = 0.0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    s = s + PyFloat_AS_DOUBLE(items[i]);
  }
  return s / D;
}

double copied_sequence(py::handle seq, double D) {
  Py_ssize_t n = 0;
  PyObject* const* items = items_of(seq, n);
  std::vector<double> v;
  v.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    v.push_back(PyFloat_AS_DOUBLE(items[i]));
  }
  return quorvant::equity::index_price_weighted(v, D);
}

class Doubles {
 public:
  explicit Doubles(py::handle obj) {
    if (PyObject_GetBuffer(obj.ptr(), &view_, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
      throw py::error_already_set();
    }
    if (view_.ndim != 1 || view_.itemsize != sizeof(double)) {
      PyBuffer_Release(&view_);
      throw py::type_error("a one-dimensional buffer of doubles");
    }
  }
  Doubles(const Doubles&) = delete;
  Doubles& operator=(const Doubles&) = delete;
  ~Doubles() { PyBuffer_Release(&view_); }
  const double* data() const { return static_cast<const double*>(view_.buf); }
  std::size_t size() const { return static_cast<std::size_t>(view_.shape[0]); }

 private:
  Py_buffer view_{};
};

double direct_buffer(py::handle obj, double D) {
  const Doubles x(obj);
  const double* p = x.data();
  double s = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    s = s + p[i];
  }
  return s / D;
}

double copied_buffer(py::handle obj, double D) {
  const Doubles x(obj);
  const std::vector<double> v(x.data(), x.data() + x.size());
  return quorvant::equity::index_price_weighted(v, D);
}

}  // namespace

PYBIND11_MODULE(quorvant_loops, m) {
  m.def("direct_sequence", &direct_sequence, py::arg("x"), py::arg("D"));
  m.def("copied_sequence", &copied_sequence, py::arg("x"), py::arg("D"));
  m.def("direct_buffer", &direct_buffer, py::arg("x"), py::arg("D"));
  m.def("copied_buffer", &copied_buffer, py::arg("x"), py::arg("D"));
}
