// Where a failing element is, on every path of a call: the one protocol, held here and in
// failure.cpp.
//
// numpy calls a loop on pieces of a call, in its own iteration order, and a loop cannot tell
// where in the caller's arrays a piece lies; it can count. So each fallible loop adds the
// elements (rows, for a gufunc) it finishes to this thread's elements_finished, and stops at its
// first failing element with fail(type, message, elements_finished + the elements before it in
// the piece). fail() hands the failure to one of two receivers:
//
//   a Capture, while one is set on the thread: the type, message and count are kept in it, and
//   nothing touches Python (a slice of a pooled call on a worker, a block of the polars plugin on
//   one of polars' threads);
//   Python, else: the loop takes the interpreter lock, sets the exception and notes in
//   last_failure which exception it set, at which count.
//
// Every path reads the failing element's position from those counts:
//
//   plain call      the published function (function.cpp) makes a Watch before it calls the
//                   ufunc; where the ufunc raised the exception that last_failure notes, the
//                   count since the Watch is the failing element's in numpy's order, which it
//                   hands to pyquorvant_ufunc._mirror._relocate.
//   pooled call     each slice runs under a Capture, counted from its first element; the calling
//                   thread, once it has let go of the pool, fails again with the first failing
//                   slice's capture, its count plus the elements of the slices before it and those
//                   the thread had finished before the call (pool.cpp), to whichever receiver the
//                   call itself has: to a Watch, a pooled call is a plain one.
//   repositioning   _relocate, the one Python function of the protocol, turns the count into the
//                   index in C order over the broadcast loop dimensions (counting only the
//                   elements where= computes); where numpy's order was not C order, it calls the
//                   ufunc once more with order="C" and reads that call's count
//                   (_ufuncs.elements_finished and failure_position, below). Where a library's
//                   own __array_ufunc__ computed the call (pandas aligns and cuts into blocks), it
//                   asks that library's path, which calls the published function again on the
//                   aligned numpy arrays and adds the row's label.
//   polars plugin   each block's loop runs under a Capture on polars' thread: the message and the
//                   count come from it, and the index is the block's first row plus the count
//                   (through the present rows, where the block was computed again without its
//                   nulls), said to be of a batch cut by polars (polars/plugin.cpp).
//   dask            a dask array's chunks run the ufunc itself, under dask's own dispatch: the
//                   message has no position. A dask DataFrame's partitions, like an engine's
//                   batches (DuckDB, Spark, polars' map_batches), run the published function: the
//                   position is the partition's, and the message says it is of a batch.
//
// Locks: a loop may run on a thread of numpy's choosing with the interpreter lock released, or
// held (an operand cast from Python objects); fail() takes the interpreter lock only where no
// Capture is set, and never while a lock of ours is held. Where locks meet, the order is the
// interpreter lock, then the pool's submit, then its m (pool.cpp): a pooled call lets go of
// submit before it fails again, and its workers never touch Python. The polars plugin takes the
// interpreter lock once, to look up polars' allocator, holding none of ours.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <numpy/npy_common.h>

#include <string>

namespace quorvant::ufunc {

// The elements that the fallible loops of this thread have finished without a failure.
inline thread_local npy_intp elements_finished = 0;

// The last failure raised into Python by a loop of this thread.
struct Failure {
  // Compared by identity only and never dereferenced, so no reference is held: a caller that
  // holds an exception can ask whether it is this one, and a caller that forgets the record before
  // a call knows that a match after it was raised by that call.
  PyObject* exception;
  npy_intp position;  // elements_finished at the failing element
};

inline thread_local Failure last_failure{nullptr, 0};

// A failure kept instead of raised: the exception's type (nullptr for MemoryError), its message
// and elements_finished at the failing element, counted from the Capture's start.
struct CapturedFailure {
  bool failed = false;
  PyObject* type = nullptr;
  std::string message;
  npy_intp position = 0;

  int record(PyObject* raised_type, const char* text, npy_intp at) noexcept {
    failed = true;
    type = raised_type;
    position = at;
    if (text != nullptr) {
      try {
        message = text;
      } catch (...) {
        type = nullptr;  // no memory for the message: what the call raises is MemoryError
      }
    }
    return -1;
  }
};

// Set while a Capture lives on this thread.
inline thread_local CapturedFailure* capturing = nullptr;

// While it lives, the fallible loops of this thread count from 0 and their failures go to
// `into`, never to Python; the thread's count and receiver before it are put back after it.
class Capture {
 public:
  explicit Capture(CapturedFailure& into) noexcept
      : finished_before_(elements_finished), receiver_before_(capturing) {
    into = CapturedFailure{};
    elements_finished = 0;
    capturing = &into;
  }
  ~Capture() {
    elements_finished = finished_before_;
    capturing = receiver_before_;
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // The elements finished so far under this Capture.
  npy_intp finished() const noexcept { return elements_finished; }

 private:
  npy_intp finished_before_;
  CapturedFailure* receiver_before_;
};

// The published function's view of one ufunc call: made just before it, read after it failed.
class Watch {
 public:
  Watch() noexcept : finished_before_(elements_finished) { last_failure.exception = nullptr; }

  // The elements the call's loops finished before the failing one, if one of them raised
  // `raised`; else -1 (numpy's own error, or the caller's).
  npy_intp count_before(PyObject* raised) const noexcept {
    return raised != nullptr && raised == last_failure.exception
               ? last_failure.position - finished_before_
               : -1;
  }

 private:
  npy_intp finished_before_;
};

// A loop's failure, `position` its count (above): returns -1, the loop's own return. The loop may
// be running without the interpreter lock, but never holding a lock of ours.
// An error already set (by numpy, or an earlier loop of the same call) is kept, as numpy's own
// loops keep it: only an exception this loop set is noted as its failure.
// Not noexcept, nor is any frame of ours that calls it: a thread that takes the lock while the
// interpreter finalizes is ended by pthread_exit, whose unwinding a noexcept frame or a catch
// (...) that does not rethrow would turn into std::terminate.
int fail(PyObject* type, const char* message, npy_intp position);
int fail_no_memory();

// A captured failure failed again at `position`, to this thread's receiver.
int fail_again(const CapturedFailure& failure, npy_intp position);

// pyquorvant_ufunc._ufuncs.elements_finished and failure_position, for _relocate's second call.
PyObject* elements_finished_of_thread(PyObject* module, PyObject* unused);
PyObject* failure_position(PyObject* module, PyObject* exception);

}  // namespace quorvant::ufunc
