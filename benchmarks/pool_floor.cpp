// quorvant_pool_floor: the control of the loops' thread pool, for benchmarks/bench_pool.py only.
// It runs the very loops that pyquorvant_ufunc registers (the same templates of ufuncs/ufunc.hpp
// and ufuncs/lanes/loop.hpp over the same steps, with the same kernels picked by the probe) on
// the same contiguous slices, with a plain pool of std::thread workers and nothing of numpy's
// machinery: the speedup of the ufunc on k threads is measured against this one's.
//
//   run(name, k, in0, in1, ..., out)   float64 arrays of one length (int64 for m), contiguous;
//                                      k threads at most, as many as the module's pool would use
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "formulas/equity.hpp"
#include "formulas/rates.hpp"
#include "lanes/loop.hpp"
#include "kernels/probe.hpp"
#include "ufunc.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace qu = quorvant::ufunc;
namespace qf = quorvant::formulas;

namespace {

struct Function {
  const char* name;
  PyArrayMethod_StridedLoop* loop;
  int nargs;
  qu::pool::Cost cost;  // as the module registers it, so that a call is cut into as many slices
};

// The loop of the row R as the module has it before its pool: the lane loop where the step calls
// exp, log or pow.
template <class R>
Function function() {
  constexpr auto F = qf::step<R, qu::Row>;
  using K = qu::Kernel<F>;
  if constexpr (qf::calls_libm<R>) {
    using quorvant::lanes::LaneLibm;
    using quorvant::lanes::LaneLibm16;
    using L = qu::LaneLoop<F, qf::step<R, qu::Row, LaneLibm>, qf::step<R, qu::Row, LaneLibm16>>;
    return {R::name, &L::loop, K::nargs, qu::cost_of<R>};
  } else {
    return {R::name, &K::loop, K::nargs, qu::cost_of<R>};
  }
}

const Function functions[] = {
    function<qf::equity::market_cap>(),
    function<qf::rates::compound_continuous>(),
    function<qf::rates::compound_discrete>(),
};

// The slices of the module's pool for a call of n elements on k threads (pool.cpp).
int slices(const Function& f, int k, npy_intp n) {
  const npy_intp most = std::min<npy_intp>(n * f.cost / qu::pool::kSliceWork, n);
  return static_cast<int>(std::max<npy_intp>(1, std::min<npy_intp>(k, most)));
}

// k - 1 workers, started once, woken for each call through a condition variable; the calling
// thread runs the first slice.
class Pool {
 public:
  void run(const Function& f, int k, char* const* data, npy_intp n) {
    while (static_cast<int>(threads_.size()) < k - 1) {
      const int index = static_cast<int>(threads_.size()) + 1;
      threads_.emplace_back([this, index] { work(index); });
    }
    {
      std::lock_guard<std::mutex> lock(m_);
      f_ = &f;
      k_ = k;
      data_ = data;
      n_ = n;
      pending_ = k - 1;
      ++generation_;
    }
    wake_.notify_all();
    slice(0);
    std::unique_lock<std::mutex> lock(m_);
    done_.wait(lock, [&] { return pending_ == 0; });
  }

 private:
  void slice(int j) {
    const npy_intp begin = n_ / k_ * j + n_ % k_ * j / k_;
    const npy_intp end = n_ / k_ * (j + 1) + n_ % k_ * (j + 1) / k_;
    char* at[qu::kMaxOperands];
    npy_intp steps[qu::kMaxOperands];
    for (int a = 0; a < f_->nargs; ++a) {
      steps[a] = 8;
      at[a] = data_[a] + begin * 8;
    }
    const npy_intp dims[1] = {end - begin};
    f_->loop(nullptr, at, dims, steps, nullptr);
  }

  void work(int index) {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      wake_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (index >= k_) {
        continue;
      }
      lock.unlock();
      slice(index);
      lock.lock();
      if (--pending_ == 0) {
        done_.notify_one();
      }
    }
  }

  std::vector<std::thread> threads_;  // never joined: the pool lives as long as the process
  std::mutex m_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::uint64_t generation_ = 0;
  const Function* f_ = nullptr;
  int k_ = 1;
  char* const* data_ = nullptr;
  npy_intp n_ = 0;
  int pending_ = 0;
};

Pool* pool = nullptr;

PyObject* run(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs < 2) {
    PyErr_SetString(PyExc_TypeError, "run(name, k, *arrays)");
    return nullptr;
  }
  const char* name = PyUnicode_AsUTF8(args[0]);
  const long k = PyLong_AsLong(args[1]);
  if (name == nullptr || (k == -1 && PyErr_Occurred())) {
    return nullptr;
  }
  const Function* f = nullptr;
  for (const Function& candidate : functions) {
    f = std::strcmp(candidate.name, name) == 0 ? &candidate : f;
  }
  if (f == nullptr || nargs - 2 != f->nargs || k < 1 || k > 256) {
    PyErr_SetString(PyExc_ValueError, "unknown function, wrong arrays or threads");
    return nullptr;
  }
  std::vector<Py_buffer> views(static_cast<std::size_t>(f->nargs));
  char* data[qu::kMaxOperands];
  Py_ssize_t n = -1;
  int held = 0;
  for (; held < f->nargs; ++held) {
    Py_buffer& v = views[static_cast<std::size_t>(held)];
    if (PyObject_GetBuffer(args[2 + held], &v, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE) < 0) {
      break;
    }
    data[held] = static_cast<char*>(v.buf);
    if (v.itemsize != 8 || (n >= 0 && v.len / 8 != n)) {
      PyBuffer_Release(&v);
      PyErr_SetString(PyExc_ValueError, "arrays of 8-byte items of one length");
      break;
    }
    n = v.len / 8;
  }
  if (held == f->nargs) {
    const int used = slices(*f, static_cast<int>(k), n);
    Py_BEGIN_ALLOW_THREADS pool->run(*f, used, data, n);
    Py_END_ALLOW_THREADS
  }
  for (int a = 0; a < held; ++a) {
    PyBuffer_Release(&views[static_cast<std::size_t>(a)]);
  }
  if (held != f->nargs) {
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyMethodDef methods[] = {
    {"run", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(run)), METH_FASTCALL,
     "run(name, k, *arrays): the ufunc's loop of name on k slices, on a std::thread pool."},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT,
                          "quorvant_pool_floor",
                          "The control of the loops' thread pool.",
                          -1,
                          methods,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_quorvant_pool_floor() {
  quorvant::kernels::choose();
  pool = new Pool;
  return PyModule_Create(&module_def);
}
