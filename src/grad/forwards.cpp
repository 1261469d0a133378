// The partials of the forwards formulas: the steps of steps/forwards.hpp, run on dual numbers.
#include "quorvant/grad.hpp"

#include "grad/dual.hpp"
#include "steps/forwards.hpp"

namespace quorvant::forwards::grad {

namespace st = steps::forwards;
using quorvant::grad::Dual;
using quorvant::grad::DualLibm;

forward_price_no_div_result forward_price_no_div(double S, double r, double tau) noexcept {
  using Num = Dual<3>;
  const Num y = st::forward_price_no_div<DualLibm<3>>(Num::seeded(S, 0), Num::seeded(r, 1),
                                                      Num::seeded(tau, 2));
  return {y.v, y.d[0], y.d[1], y.d[2]};
}

forward_price_with_div_result forward_price_with_div(double S, double D, double r,
                                                     double tau) noexcept {
  using Num = Dual<4>;
  const Num y = st::forward_price_with_div<DualLibm<4>>(Num::seeded(S, 0), Num::seeded(D, 1),
                                                        Num::seeded(r, 2), Num::seeded(tau, 3));
  return {y.v, y.d[0], y.d[1], y.d[2], y.d[3]};
}

forward_price_cont_yield_result forward_price_cont_yield(double S, double r, double q,
                                                         double tau) noexcept {
  using Num = Dual<4>;
  const Num y = st::forward_price_cont_yield<DualLibm<4>>(Num::seeded(S, 0), Num::seeded(r, 1),
                                                          Num::seeded(q, 2), Num::seeded(tau, 3));
  return {y.v, y.d[0], y.d[1], y.d[2], y.d[3]};
}
}  // namespace quorvant::forwards::grad
