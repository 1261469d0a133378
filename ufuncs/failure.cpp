// The receivers of a loop's failure and what the published functions read of it (failure.hpp).
#include "failure.hpp"

namespace quorvant::ufunc {

namespace {

// The interpreter lock, for a loop's error, on a thread that numpy ran the loop on without it.
// Python 3.12 ends a thread that takes the lock while the interpreter finalizes (pthread_exit),
// but a thread whose state the finalization has already deleted would go on to make a new one
// with no interpreter left and crash (a daemon thread, seen under ThreadSanitizer's timing): such
// a thread is ended here the same way, before it touches the interpreter.
PyGILState_STATE take_interpreter_lock() {
  if (_Py_IsFinalizing() != 0 && PyGILState_GetThisThreadState() == nullptr) {
    PyThread_exit_thread();
  }
  return PyGILState_Ensure();
}

// With the lock held, just after the loop has set its exception.
void note_failure(npy_intp position) noexcept {
  PyObject* raised = PyErr_GetRaisedException();
  last_failure = {raised, position};
  PyErr_SetRaisedException(raised);
}

}  // namespace

int fail(PyObject* type, const char* message, npy_intp position) {
  if (capturing != nullptr) {
    return capturing->record(type, message, position);
  }
  const PyGILState_STATE state = take_interpreter_lock();
  if (PyErr_Occurred() == nullptr) {
    PyErr_SetString(type, message);
    note_failure(position);
  }
  PyGILState_Release(state);
  return -1;
}

int fail_no_memory() {
  if (capturing != nullptr) {
    return capturing->record(nullptr, nullptr, 0);
  }
  const PyGILState_STATE state = take_interpreter_lock();
  if (PyErr_Occurred() == nullptr) {
    PyErr_NoMemory();
  }
  PyGILState_Release(state);
  return -1;
}

int fail_again(const CapturedFailure& failure, npy_intp position) {
  return failure.type == nullptr ? fail_no_memory()
                                 : fail(failure.type, failure.message.c_str(), position);
}

PyObject* elements_finished_of_thread(PyObject* /*module*/, PyObject* /*unused*/) {
  return PyLong_FromSsize_t(elements_finished);
}

PyObject* failure_position(PyObject* /*module*/, PyObject* exception) {
  if (exception != last_failure.exception) {
    Py_RETURN_NONE;
  }
  return PyLong_FromSsize_t(last_failure.position);
}

}  // namespace quorvant::ufunc
