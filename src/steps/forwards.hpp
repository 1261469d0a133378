// The forward prices, step by step. Inline and private to the project, like steps/equity.hpp:
// the public functions and the array loops both expand these statements.
#pragma once

#include <cmath>

#include "ieee.hpp"  // refuses the flags that would change the steps
#include "c_library.hpp"

namespace quorvant::steps::forwards {

template <class Libm = CLibm, class T = typename Libm::Value>
QUORVANT_STEP T forward_price_no_div(T S, T r, T tau) noexcept {
  const T x = r * tau;
  return Libm::exp(x) * S;
}

template <class Libm = CLibm, class T = typename Libm::Value>
QUORVANT_STEP T forward_price_with_div(T S, T D, T r, T tau) noexcept {
  const T x = r * tau;
  const T net = S - D;  // D is not discounted
  return Libm::exp(x) * net;
}

template <class Libm = CLibm, class T = typename Libm::Value>
QUORVANT_STEP T forward_price_cont_yield(T S, T r, T q, T tau) noexcept {
  const T d = r - q;  // one exponent (r - q) * tau, not r * tau - q * tau
  const T x = d * tau;
  return Libm::exp(x) * S;
}

}  // namespace quorvant::steps::forwards
