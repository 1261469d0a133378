// The public compounding and rate functions: each runs the steps of steps/rates.hpp, written
// once there.
#include "quorvant/rates.hpp"

#include "steps/rates.hpp"

namespace quorvant::rates {

namespace st = steps::rates;

double compound_discrete(double p0, double r, int m, double years) noexcept {
  return st::compound_discrete(p0, r, m, years);
}

double compound_continuous(double p0, double r, double t) noexcept {
  return st::compound_continuous(p0, r, t);
}

double roll_forward_cont(double P_t, double r, double tau) noexcept {
  return st::roll_forward_cont(P_t, r, tau);
}

double roll_back_cont(double P_t, double r, double tau) noexcept {
  return st::roll_back_cont(P_t, r, tau);
}

double nominal_to_continuous(double R, double m) noexcept {
  return st::nominal_to_continuous(R, m);
}

double continuous_to_nominal(double r, double m) noexcept {
  return st::continuous_to_nominal(r, m);
}

}  // namespace quorvant::rates
