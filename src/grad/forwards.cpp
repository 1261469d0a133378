// The partials of the forwards formulas: the steps of steps/forwards.hpp, run on dual numbers.
#include "quorvant/grad.hpp"

#include "grad/formulas.hpp"

namespace quorvant::forwards::grad {

namespace fr = formulas::forwards;
using quorvant::grad::ScalarPartials;

forward_price_no_div_result forward_price_no_div(double S, double r, double tau) noexcept {
  const auto y = ScalarPartials<fr::forward_price_no_div>::run(S, r, tau);
  return {y[0], y[1], y[2], y[3]};
}

forward_price_with_div_result forward_price_with_div(double S, double D, double r,
                                                     double tau) noexcept {
  const auto y = ScalarPartials<fr::forward_price_with_div>::run(S, D, r, tau);
  return {y[0], y[1], y[2], y[3], y[4]};
}

forward_price_cont_yield_result forward_price_cont_yield(double S, double r, double q,
                                                         double tau) noexcept {
  const auto y = ScalarPartials<fr::forward_price_cont_yield>::run(S, r, q, tau);
  return {y[0], y[1], y[2], y[3], y[4]};
}
}  // namespace quorvant::forwards::grad
