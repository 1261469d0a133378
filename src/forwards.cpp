// Forward prices. One statement per step, in the documented order: the order fixes the last bit.
#include "quorvant/forwards.hpp"

#include <cmath>

namespace quorvant::forwards {

double forward_price_no_div(double S, double r, double tau) {
  const double x = r * tau;
  return std::exp(x) * S;
}

double forward_price_with_div(double S, double D, double r, double tau) {
  const double x = r * tau;
  const double net = S - D;  // D is not discounted
  return std::exp(x) * net;
}

double forward_price_cont_yield(double S, double r, double q, double tau) {
  const double d = r - q;  // one exponent (r - q) * tau, not r * tau - q * tau
  const double x = d * tau;
  return std::exp(x) * S;
}

}  // namespace quorvant::forwards
