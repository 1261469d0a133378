// What the fallible loops of a thread keep of their last failure. numpy calls a loop on pieces
// of a call in its own iteration order, and a loop cannot tell where in the caller's arrays a
// piece lies; it can count. So each fallible loop counts the elements (rows, for a gufunc) it
// finishes, and a failure records its exception with the count at the failing element. The
// published functions call a ufunc again in C order when it fails, and the difference of two
// counts is then the failing element's position in C order.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <numpy/npy_common.h>

namespace quorvant::ufunc {

// The elements that the fallible loops of this thread have finished without a failure.
inline thread_local npy_intp elements_finished = 0;

struct Failure {
  // Compared by identity only and never dereferenced, so no reference is held: a caller that
  // holds an exception can ask whether it is this one, and a caller that forgets the record before
  // a call knows that a match after it was raised by that call.
  PyObject* exception;
  npy_intp position;  // elements_finished at the failing element
};

inline thread_local Failure last_failure{nullptr, 0};

// Called with the lock held, just after the loop has set its exception.
inline void record_failure(npy_intp position) noexcept {
  PyObject* raised = PyErr_GetRaisedException();
  last_failure = {raised, position};
  PyErr_SetRaisedException(raised);
}

}  // namespace quorvant::ufunc
