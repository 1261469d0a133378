// Compounding and rate conversion, step by step. Inline and private to the project, like
// steps/equity.hpp: the public functions and the array loops both expand these statements. The
// order fixes the last bit, so there is no log1p, expm1 or integer-power loop here.
#pragma once

#include <cmath>
#include <type_traits>

#include "ieee.hpp"  // refuses the flags that would change the steps
#include "c_library.hpp"

namespace quorvant::steps::rates {

// Int is int but for the lane loops, whose m arrives as the lanes of its exact doubles.
template <class Libm = CLibm, class T = typename Libm::Value,
          class Int = std::conditional_t<std::is_same_v<T, double>, int, T>>
QUORVANT_STEP T compound_discrete(T p0, T r, Int m, T years) noexcept {
  const T mm = static_cast<T>(m);  // exact for every int
  const T a = r / mm;
  const T b = a + 1.0;  // r / m + 1, not (m + r) / m
  const T y = mm * years;
  const T g = Libm::pow(b, y);
  return g * p0;
}

template <class Libm = CLibm, class T = typename Libm::Value>
QUORVANT_STEP T compound_continuous(T p0, T r, T t) noexcept {
  const T x = r * t;
  return Libm::exp(x) * p0;
}

template <class Libm = CLibm, class T = typename Libm::Value>
QUORVANT_STEP T roll_forward_cont(T P_t, T r, T tau) noexcept {
  const T x = r * tau;
  return Libm::exp(x) * P_t;
}

template <class Libm = CLibm, class T = typename Libm::Value>
QUORVANT_STEP T roll_back_cont(T P_t, T r, T tau) noexcept {
  const T n = -r;
  const T x = n * tau;
  return Libm::exp(x) * P_t;  // times exp(-r * tau), never divided by exp(r * tau)
}

template <class Libm = CLibm, class T = typename Libm::Value>
QUORVANT_STEP T nominal_to_continuous(T R, T m) noexcept {
  const T a = R / m;
  const T b = a + 1.0;
  const T l = Libm::log(b);
  return l * m;
}

template <class Libm = CLibm, class T = typename Libm::Value>
QUORVANT_STEP T continuous_to_nominal(T r, T m) noexcept {
  const T a = r / m;
  const T e = Libm::exp(a);
  const T d = e - 1.0;
  return d * m;
}

}  // namespace quorvant::steps::rates
