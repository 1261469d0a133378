// LaneLibm and LaneLibm8, the steps' seam to exp, log and pow (src/steps/libm.hpp) for Double4
// and Double16: each call is the kernel of the C library's build that the probe found running
// (ufuncs/libm/probe.hpp), on the lanes in registers; special lanes go to the C library's own
// function inside the kernel. The lane loops run four lanes wide where the probe chose a kernel for
// all three functions, and sixteen wide, two registers of eight, where all three run eight lanes
// (LaneLibm8: AVX-512F's, named for its registers' eight lanes).
#pragma once

#include "libm/exp.hpp"
#include "steps/libm.hpp"

#ifdef QUORVANT_LIBM_X86
#include "lanes/doubles.hpp"
#include "libm/exp_lanes.hpp"
#include "libm/log.hpp"
#include "libm/log_lanes.hpp"
#include "libm/pow.hpp"
#include "libm/pow_lanes.hpp"
#include "libm/probe.hpp"
#endif

namespace quorvant::lanes {

namespace {

#ifdef QUORVANT_LIBM_X86

template <class V>
struct LaneLibmOf {
  using Value = Double<V>;

  [[gnu::always_inline]] static Value exp(Value x) {
    if (libm::lane_orders.exp_fused) {
      return Value(libm::ExpLanes<V, libm::Fused>::lanes(x.v()));
    }
    if constexpr (kInMemory) {
      return in_memory(libm::exp_unfused_avx512, x);
    } else {
      return Value(libm::ExpLanes<V, libm::Unfused>::lanes(x.v()));
    }
  }

  [[gnu::always_inline]] static Value log(Value x) {
    if (libm::lane_orders.log_fused) {
      return Value(libm::LogLanes<V, libm::Fused>::lanes(x.v()));
    }
    if constexpr (kInMemory) {
      return in_memory(libm::log_unfused_avx512, x);
    } else {
      return Value(libm::LogLanes<V, libm::Unfused>::lanes(x.v()));
    }
  }

  [[gnu::always_inline]] static Value pow(Value x, Value y) {
    if (libm::lane_orders.pow_fused) {
      return Value(libm::PowLanes<V, libm::Fused>::lanes(x.v(), y.v()));
    }
    if constexpr (kInMemory) {
      alignas(64) double xs[V::kLanes];
      alignas(64) double ys[V::kLanes];
      V::store(xs, x.v());
      V::store(ys, y.v());
      libm::pow_unfused_avx512(xs, ys, xs, V::kLanes);
      return Value(V::load(xs));
    } else {
      return Value(libm::PowLanes<V, libm::Unfused>::lanes(x.v(), y.v()));
    }
  }

  // Whether the probe chose kernels of this width, or wider, for each of the three: the lane
  // loops run only then, since a formula's calls are not known here.
  static bool ready() noexcept { return libm::lane_orders.lanes >= V::kWidth; }

 private:
  // Over two registers (Avx512x2) the order of glibc's builds without FMA, which a CPU with
  // AVX-512F runs only where GLIBC_TUNABLES masks its FMA or AVX2, is the block kernel's over the
  // lanes in memory: with both orders inline in one loop GCC keeps the two registers' lanes on
  // the stack, and the order that does run was two to three times slower.
  static constexpr bool kInMemory = V::kLanes > V::kWidth;

  [[gnu::always_inline]] static Value in_memory(libm::BlockFunction kernel, Value x) {
    alignas(64) double lanes[V::kLanes];
    V::store(lanes, x.v());
    kernel(lanes, lanes, V::kLanes);
    return Value(V::load(lanes));
  }
};

using LaneLibm = LaneLibmOf<libm::Avx2>;
using LaneLibm8 = LaneLibmOf<libm::Avx512x2>;

#else

// No kernels here: the rows' loops are the scalar steps.
using LaneLibm = steps::CLibm;
using LaneLibm8 = steps::CLibm;

#endif

}  // namespace

}  // namespace quorvant::lanes
