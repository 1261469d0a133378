// LaneLibm and LaneLibm16, the steps' seam to exp, log and pow (src/steps/c_library.hpp) for
// Double4 and Double16: each call is the kernel of the C library's build that the probe found
// running (kernels/probe.hpp), on the lanes in registers; special lanes go to the C library's own
// function inside the kernel. The lane loops run four lanes wide where the probe chose a kernel for
// all three functions, and sixteen wide, two registers of eight, where all three run eight lanes
// (LaneLibm16: AVX-512F's, two registers side by side).
#pragma once

#include "kernels/exp.hpp"
#include "steps/c_library.hpp"

#ifdef QUORVANT_KERNELS_X86
#include "lanes/doubles.hpp"
#include "kernels/exp_lanes.hpp"
#include "kernels/log.hpp"
#include "kernels/log_lanes.hpp"
#include "kernels/pow.hpp"
#include "kernels/pow_lanes.hpp"
#include "kernels/probe.hpp"
#endif

namespace quorvant::lanes {

namespace {

#ifdef QUORVANT_KERNELS_X86

template <class V>
struct LaneLibmOf {
  using Value = Double<V>;

  [[gnu::always_inline]] static Value exp(Value x) {
    if (kernels::lane_orders.exp_fused) {
      return Value(kernels::ExpLanes<V, kernels::Fused>::lanes(x.v()));
    }
    if constexpr (kInMemory) {
      return in_memory(kernels::exp_unfused_avx512, x);
    } else {
      return Value(kernels::ExpLanes<V, kernels::Unfused>::lanes(x.v()));
    }
  }

  [[gnu::always_inline]] static Value log(Value x) {
    if (kernels::lane_orders.log_fused) {
      return Value(kernels::LogLanes<V, kernels::Fused>::lanes(x.v()));
    }
    if constexpr (kInMemory) {
      return in_memory(kernels::log_unfused_avx512, x);
    } else {
      return Value(kernels::LogLanes<V, kernels::Unfused>::lanes(x.v()));
    }
  }

  [[gnu::always_inline]] static Value pow(Value x, Value y) {
    if (kernels::lane_orders.pow_fused) {
      return Value(kernels::PowLanes<V, kernels::Fused>::lanes(x.v(), y.v()));
    }
    if constexpr (kInMemory) {
      alignas(64) double xs[V::kLanes];
      alignas(64) double ys[V::kLanes];
      V::store(xs, x.v());
      V::store(ys, y.v());
      kernels::pow_unfused_avx512(xs, ys, xs, V::kLanes);
      return Value(V::load(xs));
    } else {
      return Value(kernels::PowLanes<V, kernels::Unfused>::lanes(x.v(), y.v()));
    }
  }

  // Whether the probe chose kernels of this width, or wider, for each of the three: the lane
  // loops run only then, since a formula's calls are not known here.
  static bool ready() noexcept { return kernels::lane_orders.lanes >= V::kWidth; }

 private:
  // Over two registers (Avx512x2) the order of glibc's builds without FMA, which a CPU with
  // AVX-512F runs only where GLIBC_TUNABLES masks its FMA or AVX2, is the block kernel's over the
  // lanes in memory: with both orders inline in one loop GCC keeps the two registers' lanes on
  // the stack, and the order that does run was two to three times slower.
  static constexpr bool kInMemory = V::kLanes > V::kWidth;

  [[gnu::always_inline]] static Value in_memory(kernels::BlockFunction kernel, Value x) {
    alignas(64) double lanes[V::kLanes];
    V::store(lanes, x.v());
    kernel(lanes, lanes, V::kLanes);
    return Value(V::load(lanes));
  }
};

using LaneLibm = LaneLibmOf<kernels::Avx2>;
using LaneLibm16 = LaneLibmOf<kernels::Avx512x2>;

#else

// No kernels here: the rows' loops are the scalar steps.
using LaneLibm = steps::CLibm;
using LaneLibm16 = steps::CLibm;

#endif

}  // namespace

}  // namespace quorvant::lanes
