// The forward prices, step by step. Inline and private to the project, like steps/equity.hpp:
// the public functions and the array loops both expand these statements.
#pragma once

#include <cmath>

#include "ieee.hpp"  // refuses the flags that would change the steps
#include "libm.hpp"

namespace quorvant::steps::forwards {

template <class Libm = CLibm>
double forward_price_no_div(double S, double r, double tau) noexcept {
  const double x = r * tau;
  return Libm::exp(x) * S;
}

template <class Libm = CLibm>
double forward_price_with_div(double S, double D, double r, double tau) noexcept {
  const double x = r * tau;
  const double net = S - D;  // D is not discounted
  return Libm::exp(x) * net;
}

template <class Libm = CLibm>
double forward_price_cont_yield(double S, double r, double q, double tau) noexcept {
  const double d = r - q;  // one exponent (r - q) * tau, not r * tau - q * tau
  const double x = d * tau;
  return Libm::exp(x) * S;
}

}  // namespace quorvant::steps::forwards
