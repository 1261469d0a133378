// The loops' thread pool (pool.hpp): workers woken per call through one condition variable, each
// running the slice of its own index, the calling thread running the first and then waiting.
#include "pool.hpp"

#include "failure.hpp"
#include "runtime_floor.hpp"
#include "ufunc.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cfenv>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace quorvant::ufunc::pool {

namespace {

// One pooled call, as the workers see it.
struct Job {
  PyArrayMethod_StridedLoop* loop;
  int nargs;
  int cores;
  PyArrayMethod_Context* context;
  char* const* data;
  const npy_intp* dims;
  const npy_intp* steps;
  NpyAuxData* auxdata;
  int slices;
  std::fenv_t env;  // the caller's floating-point environment
  struct Slice {
    npy_intp finished;  // elements_finished after the slice, counted from 0
    int flags;          // the floating-point flags its worker raised
    CapturedFailure failure;
  } slice[kMaxThreads];
};

// The slice j of job: elements [n j / slices, n (j + 1) / slices) of the outer dimension.
void run_slice(Job& job, int j) noexcept {
  const npy_intp n = job.dims[0];
  const npy_intp begin = n / job.slices * j + n % job.slices * j / job.slices;
  const npy_intp end = n / job.slices * (j + 1) + n % job.slices * (j + 1) / job.slices;
  char* data[kMaxOperands];
  for (int k = 0; k < job.nargs; ++k) {
    data[k] = job.data[k] + begin * job.steps[k];
  }
  npy_intp dims[kMaxOperands];  // the outer dimension and each core dimension
  std::copy(job.dims, job.dims + 1 + job.cores, dims);
  dims[0] = end - begin;
  Job::Slice& s = job.slice[j];
  const Capture capture(s.failure);
  job.loop(job.context, data, dims, job.steps, job.auxdata);
  s.finished = capture.finished();
}

// Started once, shared by every call, never destroyed: a worker may still be waiting at exit.
//
// Lock order: the interpreter lock, then submit, then m. The fork handler waits for submit on
// the forking thread, which holds the interpreter lock, and numpy may run a loop with the
// interpreter lock held (an operand cast from Python objects), so neither submit nor m is ever
// held while the interpreter lock is taken: a call lets go of submit before a loop that may raise
// runs serially and before it raises a slice's failure, and the workers never touch Python.
struct Pool {
  std::mutex submit;  // held by the one pooled call that runs
  std::mutex m;
  std::condition_variable wake;
  std::condition_variable done;
  std::uint64_t generation = 0;  // counts the calls, so that a worker sees each once
  Job* job = nullptr;
  int helpers = 0;  // the workers of the current call: indexes 1 .. helpers
  int pending = 0;  // those of them still running
  int workers = 0;  // started so far

  void work(int index) noexcept {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      wake.wait(lock, [&] { return generation != seen; });
      seen = generation;
      if (index > helpers) {
        continue;
      }
      Job& j = *job;
      lock.unlock();
      std::fesetenv(&j.env);
      std::feclearexcept(FE_ALL_EXCEPT);
      run_slice(j, index);
      j.slice[index].flags = std::fetestexcept(FE_ALL_EXCEPT);
      lock.lock();
      if (--pending == 0) {
        done.notify_one();
      }
    }
  }

  // Workers up to index wanted, as many as can be started; with the submit lock held. They
  // block every signal, so that the process's signals (SIGINT) reach the interpreter's threads.
  int ensure(int wanted) noexcept {
    sigset_t all;
    sigset_t kept;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    while (workers < wanted) {
      try {
        const int index = workers + 1;
        std::thread([this, index] { work(index); }).detach();
        ++workers;
      } catch (...) {
        break;
      }
    }
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    return workers;
  }
};

Pool* current = nullptr;
Job* job_storage = nullptr;  // one call at a time, so one job, reused

// A fork waits for the pooled call of another thread to end, so that the child's copy of the
// pool's memory is never that of a call halfway.
void prepare_fork() {
  if (current != nullptr) {
    current->submit.lock();
  }
}
void parent_after_fork() {
  if (current != nullptr) {
    current->submit.unlock();
  }
}
// The child has no workers: it leaves the parent's pool as it is and starts one of its own.
void child_after_fork() { current = new (std::nothrow) Pool; }

// Whether the slices may run in any order. numpy lets an output overlap an input whose elements
// lie ahead of it (out=a[:-1] with a[1:]), since a loop in element order reads each of them
// before writing over it; a later slice run first would not. Apart from the exact aliasing of an
// element by an input and an output (each element read, then written, within one slice), the
// byte ranges that the call reads and writes must not meet. A gufunc's operand spans a row beyond
// its element by up to its core dimension's extent: the longest is counted for every operand.
// Nor may an output's elements overlap one another (a stride of 0 from as_strided, which numpy
// passes on): the last element's result must be the one that stays.
bool independent(int nargs, int nin, int cores, npy_intp out_item, const npy_intp dims[],
                 const npy_intp steps[], char* const data[]) noexcept {
  npy_intp row = 0;  // each core dimension is one operand's (Kernel::core_index)
  for (int c = 0; c < cores; ++c) {
    const npy_intp step = steps[nargs + c];
    row = std::max(row, (dims[1 + c] - 1) * (step < 0 ? -step : step));
  }
  const npy_intp n = dims[0];
  const auto low = [&](int k) {
    return reinterpret_cast<std::uintptr_t>(data[k]) +
           static_cast<std::uintptr_t>(std::min<npy_intp>(0, (n - 1) * steps[k]) - row);
  };
  const auto high = [&](int k) {
    return reinterpret_cast<std::uintptr_t>(data[k]) +
           static_cast<std::uintptr_t>(std::max<npy_intp>(0, (n - 1) * steps[k]) + row + 8);
  };
  for (int out = nin; out < nargs; ++out) {
    if ((steps[out] < 0 ? -steps[out] : steps[out]) < out_item) {
      return false;
    }
    for (int k = 0; k < nargs; ++k) {
      const bool same_elements = cores == 0 && data[k] == data[out] && steps[k] == steps[out];
      if (k != out && !same_elements && low(k) < high(out) && low(out) < high(k)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int start() {
  const char* text = std::getenv("QUORVANT_NUM_THREADS");
  if (text != nullptr && *text != '\0') {
    // Read as strtol reads it (leading blanks and a '+' taken), but with std::from_chars, which
    // calls no C library function: glibc 2.38's headers bind strtol to a C23 entry of their own
    // version, which would raise the wheel's glibc floor (runtime_floor.hpp).
    const char* first = text;
    while (std::isspace(static_cast<unsigned char>(*first)) != 0) {
      ++first;
    }
    first += *first == '+' ? 1 : 0;
    const char* last = text + std::strlen(text);
    int k = 0;
    const auto [end, error] = std::from_chars(first, last, k);
    if (error != std::errc() || end != last || k < 1 || k > kMaxThreads) {
      PyErr_Format(PyExc_ValueError,
                   "QUORVANT_NUM_THREADS must be a whole number of threads from 1 to %d, not '%s'",
                   kMaxThreads, text);
      return -1;
    }
    thread_count.store(k, std::memory_order_relaxed);
  }
  current = new (std::nothrow) Pool;
  job_storage = new (std::nothrow) Job;
  if (current == nullptr || job_storage == nullptr) {
    PyErr_NoMemory();
    return -1;
  }
  if (pthread_atfork(prepare_fork, parent_after_fork, child_after_fork) != 0) {
    PyErr_SetString(PyExc_OSError, "pyquorvant_ufunc: the thread pool could not watch for fork");
    return -1;
  }
  return 0;
}

int run(PyArrayMethod_StridedLoop* loop, int nargs, int nin, int cores, npy_intp out_item,
        Cost cost, PyArrayMethod_Context* context, char* const data[], const npy_intp dims[],
        const npy_intp steps[], NpyAuxData* auxdata) {
  npy_intp work = dims[0] * cost;
  for (int c = 1; c <= cores; ++c) {
    work *= std::max<npy_intp>(dims[c], 1);
  }
  const npy_intp k = std::min<npy_intp>(threads(), std::min<npy_intp>(work / kSliceWork, dims[0]));
  Pool* pool = current;
  if (k < 2 || pool == nullptr || !independent(nargs, nin, cores, out_item, dims, steps, data)) {
    return loop(context, data, dims, steps, auxdata);
  }
  std::unique_lock<std::mutex> submit(pool->submit, std::try_to_lock);
  if (!submit.owns_lock()) {
    return loop(context, data, dims, steps, auxdata);
  }
  const int slices = std::min(static_cast<int>(k), pool->ensure(static_cast<int>(k) - 1) + 1);
  if (slices < 2) {
    submit.unlock();
    return loop(context, data, dims, steps, auxdata);
  }
  Job& job = *job_storage;
  job.loop = loop;
  job.nargs = nargs;
  job.cores = cores;
  job.context = context;
  job.data = data;
  job.dims = dims;
  job.steps = steps;
  job.auxdata = auxdata;
  job.slices = slices;
  std::fegetenv(&job.env);
  {
    std::lock_guard<std::mutex> lock(pool->m);
    pool->job = &job;
    pool->helpers = slices - 1;
    pool->pending = slices - 1;
    ++pool->generation;
  }
  pool->wake.notify_all();
  run_slice(job, 0);  // its flags are raised on this thread already
  {
    std::unique_lock<std::mutex> lock(pool->m);
    pool->done.wait(lock, [&] { return pool->pending == 0; });
  }
  int flags = 0;  // the workers' only: the first slice raised its own on this thread
  npy_intp finished = 0;
  for (int j = 0; j < slices; ++j) {
    Job::Slice& s = job.slice[j];
    if (s.failure.failed) {
      const npy_intp begin = dims[0] / slices * j + dims[0] % slices * j / slices;
      const npy_intp at = elements_finished + begin + s.failure.position;
      const CapturedFailure failure = std::move(s.failure);
      submit.unlock();  // the job is the next call's from here
      return fail_again(failure, at);
    }
    flags |= j > 0 ? s.flags : 0;
    finished += s.finished;
  }
  if (flags != 0) {
    std::feraiseexcept(flags);
  }
  elements_finished += finished;
  return 0;
}

PyObject* get_num_threads(PyObject* /*module*/, PyObject* /*unused*/) {
  return PyLong_FromLong(threads());
}

PyObject* set_num_threads(PyObject* /*module*/, PyObject* value) {
  if (!PyLong_Check(value) || PyBool_Check(value)) {
    return PyErr_Format(PyExc_TypeError, "the number of threads must be an int, not %.200s",
                        Py_TYPE(value)->tp_name);
  }
  int overflow = 0;
  const long k = PyLong_AsLongAndOverflow(value, &overflow);
  if (k == -1 && PyErr_Occurred()) {
    return nullptr;
  }
  if (overflow != 0 || k < 1 || k > kMaxThreads) {
    return PyErr_Format(PyExc_ValueError, "the number of threads must be from 1 to %d, not %R",
                        kMaxThreads, value);
  }
  const int previous = thread_count.exchange(static_cast<int>(k), std::memory_order_relaxed);
  return PyLong_FromLong(previous);
}

}  // namespace quorvant::ufunc::pool
