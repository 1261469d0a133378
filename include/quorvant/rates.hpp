// quorvant/rates.hpp - compounding and rate conversion of the quorvant core.
//
// Plain free functions of doubles (and the one int, m of compound_discrete). None validates or
// throws: zero or infinite m, overflow and underflow flow through IEEE-754 arithmetic and the C
// library's exp, log and pow.
//
// Results assume the default floating-point environment: round to nearest, and subnormals
// neither flushed to zero nor read as zero; a program linked with -ffast-math or -Ofast turns
// both flushes on for its whole process.
#pragma once

#include "quorvant/config.hpp"

namespace quorvant::rates {

/// Discrete compounding, m times per year: pow(r / m + 1.0, m * years) * p0.
///
/// The exponent is the floating-point product m * years, passed to pow even when whole.
/// years == 0 or r == 0 (m != 0) gives p0 exactly; m == 0 gives p0 for finite years.
[[nodiscard]] QUORVANT_API double compound_discrete(double p0, double r, int m,
                                                    double years) noexcept;

/// Continuous compounding: exp(r * t) * p0.
[[nodiscard]] QUORVANT_API double compound_continuous(double p0, double r, double t) noexcept;

/// A value rolled forward at a continuous rate: exp(r * tau) * P_t.
[[nodiscard]] QUORVANT_API double roll_forward_cont(double P_t, double r, double tau) noexcept;

/// A value rolled back at a continuous rate: exp(-r * tau) * P_t, a multiplication by the
/// exponential of the negated exponent, not a division by exp(r * tau).
[[nodiscard]] QUORVANT_API double roll_back_cont(double P_t, double r, double tau) noexcept;

/// Nominal rate compounded m times per year to a continuous rate: log(R / m + 1.0) * m.
///
/// The logarithm of the rounded sum, not log1p: for tiny R / m the rounding dominates.
/// m == 0 or an infinite m gives NaN.
[[nodiscard]] QUORVANT_API double nominal_to_continuous(double R, double m) noexcept;

/// Continuous rate to a nominal rate compounded m times per year: (exp(r / m) - 1.0) * m.
///
/// The one is subtracted after exp has rounded, not by expm1. An infinite m gives NaN.
[[nodiscard]] QUORVANT_API double continuous_to_nominal(double r, double m) noexcept;

}  // namespace quorvant::rates
