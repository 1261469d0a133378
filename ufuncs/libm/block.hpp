// The loops of the formulas that call exp: they evaluate the exps of a block of elements with the
// probe's kernel, while each formula's steps stay the statements of src/steps/. A block runs the
// formula twice, through BlockLibm, the steps' seam to exp:
//
//   record   every exp the steps call notes its argument and answers it back unevaluated; the
//            results go to a scratch buffer, never to the outputs (an output may be an input),
//            and the floating-point flags are put back as they were, so nothing of this pass
//            is seen;
//   kernel   the kernel evaluates all the noted arguments at once;
//   replay   the steps run again, now for real, and each exp call answers with the kernel's
//            result for its argument: every other operation is the scalar path's, in its order,
//            so results and flags are those of the scalar call.
//
// A replayed call whose argument is not the one noted in its place (an argument that depends on
// an earlier exp result) is the C library's exp instead, so no formula can be given another
// element's exp. Without a kernel the loop is the ordinary one and each call is the C library's.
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
  static constexpr std::size_t kCapacity = 512;  // exp calls noted per block

  // Zero-initialized, so a thread starts in kDirect without a constructor to guard.
  struct State {
    int phase;
    std::size_t count;  // calls noted in record
    std::size_t next;   // the next call's place in replay
    double* x;
    double* y;
  };

  static thread_local State state_;

  static State& state() noexcept { return state_; }

  static double exp(double x) noexcept {
    State& s = state();
    if (s.phase == kRecord) {
      if (s.count < kCapacity) {
        s.x[s.count] = x;
      }
      ++s.count;
      return x;
    }
    if (s.phase == kReplay) {
      const std::size_t i = s.next++;
      if (i < std::min(s.count, kCapacity) && std::memcmp(&s.x[i], &x, sizeof x) == 0) {
        return s.y[i];
      }
    }
    return steps::CLibm::exp(x);
  }
};

template <auto F>
struct BlockLoop {
  using K = Kernel<F>;
  static_assert(!K::gufunc && !K::can_fail, "block loops serve element-wise formulas that cannot fail");
  static constexpr npy_intp kBlock = 256;  // elements; the formulas call exp at most twice each

  static int loop(PyArrayMethod_Context* context, char* const data[], const npy_intp dims[],
                  const npy_intp steps[], NpyAuxData* auxdata) {
    const libm::ExpBlock kernel = libm::exp_kernel;
    if (kernel == nullptr) {
      return K::loop(context, data, dims, steps, auxdata);
    }
    double x[BlockLibm::kCapacity];
    double y[BlockLibm::kCapacity];
    alignas(8) char scratch[K::nout][kBlock * sizeof(double)];
    BlockLibm::State& s = BlockLibm::state();
    s.x = x;
    s.y = y;
    const npy_intp n = dims[0];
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
      s.count = 0;
      K::dispatch(noted_at, size, noted_steps);
      // Every operation of the record pass ends in a store to x or scratch; the barrier keeps
      // those stores, and so the operations, before the flags are put back.
      asm volatile("" : : "r"(scratch), "r"(x) : "memory");
      std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
      kernel(x, y, std::min(s.count, BlockLibm::kCapacity));
      s.phase = BlockLibm::kReplay;
      s.next = 0;
      K::dispatch(at, size, steps);
    }
    s.phase = BlockLibm::kDirect;
    return 0;
  }
};

thread_local BlockLibm::State BlockLibm::state_;

// A table row whose formula F calls exp through BlockLibm.
template <auto F>
Entry block_row(const char* name) {
  Entry e = row<F>(name);
  for (Loop& l : e.loops) {
    l.strided = &BlockLoop<F>::loop;
  }
  return e;
}

}  // namespace

}  // namespace quorvant::ufunc
