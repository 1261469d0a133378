// quorvant/forwards.hpp - forward prices of the quorvant core.
//
// Plain free functions of doubles, compounded continuously at e^(r * tau). None validates or
// throws: overflow of exp gives an infinity with the sign of the amount (NaN for a zero amount),
// underflow a zero, and any NaN argument a NaN.
//
// Results assume the default floating-point environment: round to nearest, and subnormals
// neither flushed to zero nor read as zero; a program linked with -ffast-math or -Ofast turns
// both flushes on for its whole process.
#pragma once

#include "quorvant/config.hpp"

namespace quorvant::forwards {

/// Forward price without income: exp(r * tau) * S.
[[nodiscard]] QUORVANT_API double forward_price_no_div(double S, double r, double tau) noexcept;

/// Forward price with a known discrete dividend: exp(r * tau) * (S - D).
///
/// D is subtracted as passed, not discounted; D > S gives a negative price.
[[nodiscard]] QUORVANT_API double forward_price_with_div(double S, double D, double r,
                                                         double tau) noexcept;

/// Forward price with a continuous yield: exp((r - q) * tau) * S, the difference formed first.
[[nodiscard]] QUORVANT_API double forward_price_cont_yield(double S, double r, double q,
                                                           double tau) noexcept;

}  // namespace quorvant::forwards
