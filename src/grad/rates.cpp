// The partials of the rates formulas: the steps of steps/rates.hpp, run on dual numbers.
#include "quorvant/grad.hpp"

#include "grad/formulas.hpp"

namespace quorvant::rates::grad {

namespace fr = formulas::rates;
using quorvant::grad::ScalarPartials;

compound_discrete_result compound_discrete(double p0, double r, int m, double years) noexcept {
  const auto y = ScalarPartials<fr::compound_discrete>::run(p0, r, m, years);
  return {y[0], y[1], y[2], y[3]};
}

compound_continuous_result compound_continuous(double p0, double r, double t) noexcept {
  const auto y = ScalarPartials<fr::compound_continuous>::run(p0, r, t);
  return {y[0], y[1], y[2], y[3]};
}

roll_forward_cont_result roll_forward_cont(double P_t, double r, double tau) noexcept {
  const auto y = ScalarPartials<fr::roll_forward_cont>::run(P_t, r, tau);
  return {y[0], y[1], y[2], y[3]};
}

roll_back_cont_result roll_back_cont(double P_t, double r, double tau) noexcept {
  const auto y = ScalarPartials<fr::roll_back_cont>::run(P_t, r, tau);
  return {y[0], y[1], y[2], y[3]};
}

nominal_to_continuous_result nominal_to_continuous(double R, double m) noexcept {
  const auto y = ScalarPartials<fr::nominal_to_continuous>::run(R, m);
  return {y[0], y[1], y[2]};
}

continuous_to_nominal_result continuous_to_nominal(double r, double m) noexcept {
  const auto y = ScalarPartials<fr::continuous_to_nominal>::run(r, m);
  return {y[0], y[1], y[2]};
}
}  // namespace quorvant::rates::grad
