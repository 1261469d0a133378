// LaneLibm and LaneLibm8, the steps' seam to exp, log and pow (src/steps/libm.hpp) for Double4
// and Double8: each call is the kernel of the C library's build that the probe found running
// (ufuncs/libm/probe.hpp), on the lanes in registers; special lanes go to the C library's own
// function inside the kernel. The lane loops run four lanes wide where the probe chose a kernel for
// all three functions, and eight wide where all three run eight lanes.
#pragma once

#include "libm/exp.hpp"
#include "steps/libm.hpp"

#ifdef QUORVANT_LIBM_X86
#include "lanes/doubles.hpp"
#include "libm/exp_lanes.hpp"
#include "libm/log_lanes.hpp"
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
    return Value(libm::ExpLanes<V, libm::Unfused>::lanes(x.v()));
  }

  [[gnu::always_inline]] static Value log(Value x) {
    if (libm::lane_orders.log_fused) {
      return Value(libm::LogLanes<V, libm::Fused>::lanes(x.v()));
    }
    return Value(libm::LogLanes<V, libm::Unfused>::lanes(x.v()));
  }

  [[gnu::always_inline]] static Value pow(Value x, Value y) {
    if (libm::lane_orders.pow_fused) {
      return Value(libm::PowLanes<V, libm::Fused>::lanes(x.v(), y.v()));
    }
    return Value(libm::PowLanes<V, libm::Unfused>::lanes(x.v(), y.v()));
  }

  // Whether the probe chose kernels of this width, or wider, for each of the three: the lane
  // loops run only then, since a formula's calls are not known here.
  static bool ready() noexcept { return libm::lane_orders.lanes >= V::kLanes; }
};

using LaneLibm = LaneLibmOf<libm::Avx2>;
using LaneLibm8 = LaneLibmOf<libm::Avx512>;

#else

// No kernels here: the rows' loops are the scalar steps.
using LaneLibm = steps::CLibm;
using LaneLibm8 = steps::CLibm;

#endif

}  // namespace

}  // namespace quorvant::lanes
