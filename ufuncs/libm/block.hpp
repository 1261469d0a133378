// The loops of the formulas that call exp or log: they evaluate the calls of a block of elements
// with the probe's kernels, while each formula's steps stay the statements of src/steps/. A block
// runs the formula twice, through BlockLibm, the steps' seam to exp and log:
//
//   record   every call the steps make notes its argument and answers it back unevaluated; the
//            results go to a scratch buffer, never to the outputs (an output may be an input),
//            and the floating-point flags are put back as they were, so nothing of this pass
//            is seen;
//   kernel   each function's kernel evaluates all its noted arguments at once (the C library's
//            function, one by one, for a function without a kernel);
//   replay   the steps run again, now for real, and each call answers with the result for its
//            argument: every other operation is the scalar path's, in its order, so results and
//            flags are those of the scalar call.
//
// A replayed call whose argument is not the one noted in its place (an argument that depends on
// an earlier result) is the C library's function instead, so no formula can be given another
// element's result. Without any kernel the loop is the ordinary one and each call the C
// library's.
#pragma once

#include <algorithm>
#include <cfenv>
#include <cstddef>
#include <cstring>

#include "libm/probe.hpp"
#include "steps/libm.hpp"
#include "ufunc.hpp"

namespace quorvant::ufunc {

// Internal to each table's source: the loops' thread-local state then has internal linkage, and
// the compiler finds its address once per loop call rather than once per exp.
namespace {

struct BlockLibm {
  enum Phase : int { kDirect = 0, kRecord, kReplay };
  static constexpr std::size_t kCapacity = 512;  // calls noted per function and block

  // The calls of one function in a block.
  struct Noted {
    std::size_t count;  // calls noted in record
    std::size_t next;   // the next call's place in replay
    double* x;
    double* y;
  };

  // Zero-initialized, so a thread starts in kDirect without a constructor to guard.
  struct State {
    int phase;
    Noted exp;
    Noted log;
  };

  static thread_local State state_;

  static double call(Noted& noted, double x, double (*scalar)(double) noexcept) noexcept {
    const int phase = state_.phase;
    if (phase == kRecord) {
      if (noted.count < kCapacity) {
        noted.x[noted.count] = x;
      }
      ++noted.count;
      return x;
    }
    if (phase == kReplay) {
      const std::size_t i = noted.next++;
      if (i < std::min(noted.count, kCapacity) && std::memcmp(&noted.x[i], &x, sizeof x) == 0) {
        return noted.y[i];
      }
    }
    return scalar(x);
  }

  static double exp(double x) noexcept { return call(state_.exp, x, steps::CLibm::exp); }
  static double log(double x) noexcept { return call(state_.log, x, steps::CLibm::log); }
};

template <auto F>
struct BlockLoop {
  using K = Kernel<F>;
  static_assert(!K::gufunc && !K::can_fail,
                "block loops serve element-wise formulas that cannot fail");
  static constexpr npy_intp kBlock = 256;  // elements; a formula calls exp at most twice each

  // The noted calls of one function evaluated: by its kernel, else by the C library.
  static void evaluate(const BlockLibm::Noted& noted, libm::BlockFunction kernel,
                       double (*scalar)(double) noexcept) {
    const std::size_t n = std::min(noted.count, BlockLibm::kCapacity);
    if (kernel != nullptr) {
      kernel(noted.x, noted.y, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        noted.y[i] = scalar(noted.x[i]);
      }
    }
  }

  static int loop(PyArrayMethod_Context* context, char* const data[], const npy_intp dims[],
                  const npy_intp steps[], NpyAuxData* auxdata) {
    const libm::BlockFunction exp_kernel = libm::exp_kernel;
    const libm::BlockFunction log_kernel = libm::log_kernel;
    if (exp_kernel == nullptr && log_kernel == nullptr) {
      return K::loop(context, data, dims, steps, auxdata);
    }
    double exp_x[BlockLibm::kCapacity];
    double exp_y[BlockLibm::kCapacity];
    double log_x[BlockLibm::kCapacity];
    double log_y[BlockLibm::kCapacity];
    alignas(8) char scratch[K::nout][kBlock * sizeof(double)];
    BlockLibm::State& s = BlockLibm::state_;
    s.exp.x = exp_x;
    s.exp.y = exp_y;
    s.log.x = log_x;
    s.log.y = log_y;
    const npy_intp n = dims[0];
    npy_intp failed = 0;  // never set: these formulas cannot fail
    for (npy_intp start = 0; start < n; start += kBlock) {
      const npy_intp size[1] = {std::min(kBlock, n - start)};
      char* at[K::nargs];
      char* noted_at[K::nargs];
      npy_intp noted_steps[K::nargs];
      for (int k = 0; k < K::nargs; ++k) {
        at[k] = data[k] + start * steps[k];
        noted_at[k] = at[k];
        noted_steps[k] = steps[k];
      }
      for (int j = 0; j < K::nout; ++j) {
        noted_at[K::nin + j] = scratch[j];
        noted_steps[K::nin + j] = static_cast<npy_intp>(K::Out::sizes[j]);
      }
      std::fexcept_t flags;
      std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
      s.phase = BlockLibm::kRecord;
      s.exp.count = 0;
      s.log.count = 0;
      K::dispatch(noted_at, size, noted_steps, &failed);
      // Every operation of the record pass ends in a store to the notes or scratch; the barrier
      // keeps those stores, and so the operations, before the flags are put back.
      asm volatile("" : : "r"(scratch), "r"(exp_x), "r"(log_x) : "memory");
      std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
      evaluate(s.exp, exp_kernel, steps::CLibm::exp);
      evaluate(s.log, log_kernel, steps::CLibm::log);
      s.phase = BlockLibm::kReplay;
      s.exp.next = 0;
      s.log.next = 0;
      K::dispatch(at, size, steps, &failed);
    }
    s.phase = BlockLibm::kDirect;
    return 0;
  }
};

thread_local BlockLibm::State BlockLibm::state_;

// A table row whose formula F calls exp or log through BlockLibm.
template <auto F>
Entry block_row(const char* name) {
  Entry e = row<F>(name);
  for (Loop& l : e.loops) {
    using K = typename BlockLoop<F>::K;
    l.strided = &pool::loop<&BlockLoop<F>::loop, K::nargs, K::nin, 0,
                            static_cast<npy_intp>(K::Out::sizes[0]), pool::kCallsLibm>;
  }
  return e;
}

}  // namespace

}  // namespace quorvant::ufunc
