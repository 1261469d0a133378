// The loops' own thread pool: a loop call large enough is cut into contiguous slices of its outer
// dimension (elements, or rows of a gufunc), at most one per thread, the calling thread taking the
// first. Every loop is registered through pool::loop, which leaves to the loop itself a small
// call, any call while one thread is set, and a call whose output overlaps an operand other than
// element for element (pool.cpp).
//
// A pooled call gives what the serial call gives:
//   results     each slice is the loop itself over its own elements;
//   flags       a worker takes the caller's floating-point environment, its flags cleared, and
//               the flags it raised are raised again on the calling thread, where numpy reads
//               them after the loop;
//   failures    a slice's loop runs under a Capture (failure.hpp) and never touches Python; the
//               calling thread fails again with the first slice's failure, at its position
//               counted from the call's first element, once it has let go of the pool (the lock
//               order is pool.cpp's).
// Only out= may differ after a failure: the slices after the failing one have been computed.
//
// The workers are started once, as a call first needs them, and wait between calls. One pooled
// call runs at a time: a call that finds the pool busy (another Python thread's, numpy having
// released the interpreter lock) runs serially on its own thread. A fork gives the child a new,
// empty pool; the workers never touch Python, so the interpreter's shutdown does not concern them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#define NPY_TARGET_VERSION NPY_2_0_API_VERSION
#include <numpy/ndarraytypes.h>
#include <numpy/dtype_api.h>

#include <atomic>

namespace quorvant::ufunc::pool {

constexpr int kMaxThreads = 256;
// The least work worth a slice of its own, about 30 microseconds: a worker takes some tens of
// microseconds to wake. Work is counted in elements (times the row lengths of a gufunc) times the
// cost of an element: the arithmetic formulas take about half a nanosecond an element, those
// whose steps call exp, log or pow (the rows whose step takes a Libm, src/formulas/row.hpp) several
// nanoseconds. The module reports kSliceWork / cost for each function (slice_elements), which
// set_num_threads' docstring gives.
constexpr npy_intp kSliceWork = 65536;
enum Cost : npy_intp { kArithmetic = 1, kCallsLibm = 8 };

// The threads a pooled call may use, the calling thread included: 1 is the serial loop.
inline std::atomic<int> thread_count{1};

inline int threads() noexcept { return thread_count.load(std::memory_order_relaxed); }

// Reads QUORVANT_NUM_THREADS and prepares the pool for fork; at import, with the lock held.
// Returns -1 with a ValueError set for a value that is not a whole number of threads.
int start();

// The pooled call of loop, whose operands are nargs, the first nin of them inputs, whose gufunc
// has cores core dimensions, whose outputs' items are out_item bytes and whose elements cost cost.
int run(PyArrayMethod_StridedLoop* loop, int nargs, int nin, int cores, npy_intp out_item,
        Cost cost, PyArrayMethod_Context* context, char* const data[], const npy_intp dims[],
        const npy_intp steps[], NpyAuxData* auxdata);

// pyquorvant_ufunc._ufuncs.get_num_threads and set_num_threads.
PyObject* get_num_threads(PyObject* module, PyObject* unused);
PyObject* set_num_threads(PyObject* module, PyObject* value);

// The loop numpy is given for Loop: the check for a small call inlines, the pool is out of line.
template <PyArrayMethod_StridedLoop* Loop, int Nargs, int Nin, int Cores, npy_intp OutItem,
          Cost ElementCost>
int loop(PyArrayMethod_Context* context, char* const data[], const npy_intp dims[],
         const npy_intp steps[], NpyAuxData* auxdata) {
  if (dims[0] < 2 || threads() < 2) {
    return Loop(context, data, dims, steps, auxdata);
  }
  return run(Loop, Nargs, Nin, Cores, OutItem, ElementCost, context, data, dims, steps, auxdata);
}

}  // namespace quorvant::ufunc::pool
