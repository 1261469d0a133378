// LaneLibm, the steps' seam to exp, log and pow (src/steps/libm.hpp) for Double4: each call is the
// kernel of the C library's build that the probe found running (ufuncs/libm/probe.hpp), on the
// four lanes in registers; special lanes go to the C library's own function inside the kernel.
// The lane loops run only where the probe chose a kernel for all three functions.
#pragma once

#include "libm/exp.hpp"
#include "steps/libm.hpp"

#ifdef QUORVANT_LIBM_X86
#include "lanes/double4.hpp"
#include "libm/exp_lanes.hpp"
#include "libm/log_lanes.hpp"
#include "libm/pow_lanes.hpp"
#include "libm/probe.hpp"
#endif

namespace quorvant::lanes {

namespace {

#ifdef QUORVANT_LIBM_X86

struct LaneLibm {
  using Value = Double4;

  QUORVANT_FMA static Double4 exp(Double4 x) {
    if (libm::exp_kernel == &libm::exp_fused) {
      return Double4(libm::exp_lanes<libm::Fused>(x.v()));
    }
    return Double4(libm::exp_lanes<libm::Unfused>(x.v()));
  }

  QUORVANT_FMA static Double4 log(Double4 x) {
    if (libm::log_kernel == &libm::log_fused) {
      return Double4(libm::log_lanes<libm::Fused>(x.v()));
    }
    return Double4(libm::log_lanes<libm::Unfused>(x.v()));
  }

  QUORVANT_FMA static Double4 pow(Double4 x, Double4 y) {
    if (libm::pow_kernel == &libm::pow_fused) {
      return Double4(libm::pow_lanes<libm::Fused>(x.v(), y.v()));
    }
    return Double4(libm::pow_lanes<libm::Unfused>(x.v(), y.v()));
  }

  // Whether the probe chose a kernel for each of the three: the lane loops run only then, since a
  // formula's calls are not known here.
  static bool ready() noexcept {
    return libm::exp_kernel != nullptr && libm::log_kernel != nullptr &&
           libm::pow_kernel != nullptr;
  }
};

#else

// No kernels here: the rows' loops are the scalar steps.
using LaneLibm = steps::CLibm;

#endif

}  // namespace

}  // namespace quorvant::lanes
