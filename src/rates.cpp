// Compounding and rate conversion. One statement per step, in the documented order: the order
// fixes the last bit, so there is no log1p, expm1 or integer-power loop here.
#include "quorvant/rates.hpp"

#include <cmath>

namespace quorvant::rates {

double compound_discrete(double p0, double r, int m, double years) {
  const double mm = static_cast<double>(m);  // exact for every int
  const double a = r / mm;
  const double b = a + 1.0;  // r / m + 1, not (m + r) / m
  const double y = mm * years;
  const double g = std::pow(b, y);
  return g * p0;
}

double compound_continuous(double p0, double r, double t) {
  const double x = r * t;
  return std::exp(x) * p0;
}

double roll_forward_cont(double P_t, double r, double tau) {
  const double x = r * tau;
  return std::exp(x) * P_t;
}

double roll_back_cont(double P_t, double r, double tau) {
  const double n = -r;
  const double x = n * tau;
  return std::exp(x) * P_t;  // times exp(-r * tau), never divided by exp(r * tau)
}

double nominal_to_continuous(double R, double m) {
  const double a = R / m;
  const double b = a + 1.0;
  const double l = std::log(b);
  return l * m;
}

double continuous_to_nominal(double r, double m) {
  const double a = r / m;
  const double e = std::exp(a);
  const double d = e - 1.0;
  return d * m;
}

}  // namespace quorvant::rates
