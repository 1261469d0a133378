// Compounding and rate conversion, step by step. Inline and private to the project, like
// steps/equity.hpp: the public functions and the array loops both expand these statements. The
// order fixes the last bit, so there is no log1p, expm1 or integer-power loop here.
#pragma once

#include <cmath>

#include "ieee.hpp"  // refuses the flags that would change the steps
#include "libm.hpp"

namespace quorvant::steps::rates {

inline double compound_discrete(double p0, double r, int m, double years) noexcept {
  const double mm = static_cast<double>(m);  // exact for every int
  const double a = r / mm;
  const double b = a + 1.0;  // r / m + 1, not (m + r) / m
  const double y = mm * years;
  const double g = std::pow(b, y);
  return g * p0;
}

template <class Libm = CLibm>
double compound_continuous(double p0, double r, double t) noexcept {
  const double x = r * t;
  return Libm::exp(x) * p0;
}

template <class Libm = CLibm>
double roll_forward_cont(double P_t, double r, double tau) noexcept {
  const double x = r * tau;
  return Libm::exp(x) * P_t;
}

template <class Libm = CLibm>
double roll_back_cont(double P_t, double r, double tau) noexcept {
  const double n = -r;
  const double x = n * tau;
  return Libm::exp(x) * P_t;  // times exp(-r * tau), never divided by exp(r * tau)
}

template <class Libm = CLibm>
double nominal_to_continuous(double R, double m) noexcept {
  const double a = R / m;
  const double b = a + 1.0;
  const double l = Libm::log(b);
  return l * m;
}

template <class Libm = CLibm>
double continuous_to_nominal(double r, double m) noexcept {
  const double a = r / m;
  const double e = Libm::exp(a);
  const double d = e - 1.0;
  return d * m;
}

}  // namespace quorvant::steps::rates
