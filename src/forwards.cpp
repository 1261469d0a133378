// The public forward prices: each runs the steps of steps/forwards.hpp, written once there.
#include "quorvant/forwards.hpp"

#include "steps/forwards.hpp"

namespace quorvant::forwards {

namespace st = steps::forwards;

double forward_price_no_div(double S, double r, double tau) noexcept {
  return st::forward_price_no_div(S, r, tau);
}

double forward_price_with_div(double S, double D, double r, double tau) noexcept {
  return st::forward_price_with_div(S, D, r, tau);
}

double forward_price_cont_yield(double S, double r, double q, double tau) noexcept {
  return st::forward_price_cont_yield(S, r, q, tau);
}

}  // namespace quorvant::forwards
