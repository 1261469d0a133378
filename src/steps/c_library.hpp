// The one seam through which the steps call exp, log and pow: a step that calls them takes the
// library as a template parameter, CLibm unless told otherwise, and its number type, the
// library's Value unless deduced from the arguments. The public functions and the C++ core use
// CLibm, the C library's own functions on doubles; the array loops pass a library of their own
// whose functions take four or sixteen lanes at once (ufuncs/lanes/), and the partials one of dual
// numbers (src/grad/), so that the steps stay written once and every other operation of a formula
// is the same statement on every path.
#pragma once

#include <cmath>

// A step that the array loops instantiate with a lane type: always inlined. The loops expand it
// in functions compiled for their lane type's vector instructions (ufuncs/lanes/loop.hpp); a copy
// out of line would be compiled without them, and could not take its vector arguments where the
// caller passes them. The scalar path inlines the steps as it always has.
#if defined(__GNUC__) || defined(__clang__)
#define QUORVANT_STEP [[gnu::always_inline]] inline
#else
#define QUORVANT_STEP inline
#endif

namespace quorvant::steps {

struct CLibm {
  using Value = double;
  static double exp(double x) noexcept { return std::exp(x); }
  static double log(double x) noexcept { return std::log(x); }
  static double pow(double x, double y) noexcept { return std::pow(x, y); }
};

}  // namespace quorvant::steps
