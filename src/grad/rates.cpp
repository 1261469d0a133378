// The partials of the rates formulas: the steps of steps/rates.hpp, run on dual numbers.
#include "quorvant/grad.hpp"

#include "grad/dual.hpp"
#include "steps/rates.hpp"

namespace quorvant::rates::grad {

namespace st = steps::rates;
using quorvant::grad::Dual;
using quorvant::grad::DualLibm;

compound_discrete_result compound_discrete(double p0, double r, int m, double years) noexcept {
  using Num = Dual<3>;
  const Num y = st::compound_discrete<DualLibm<3>>(Num::seeded(p0, 0), Num::seeded(r, 1), m,
                                                   Num::seeded(years, 2));
  return {y.v, y.d[0], y.d[1], y.d[2]};
}

compound_continuous_result compound_continuous(double p0, double r, double t) noexcept {
  using Num = Dual<3>;
  const Num y = st::compound_continuous<DualLibm<3>>(Num::seeded(p0, 0), Num::seeded(r, 1),
                                                     Num::seeded(t, 2));
  return {y.v, y.d[0], y.d[1], y.d[2]};
}

roll_forward_cont_result roll_forward_cont(double P_t, double r, double tau) noexcept {
  using Num = Dual<3>;
  const Num y = st::roll_forward_cont<DualLibm<3>>(Num::seeded(P_t, 0), Num::seeded(r, 1),
                                                   Num::seeded(tau, 2));
  return {y.v, y.d[0], y.d[1], y.d[2]};
}

roll_back_cont_result roll_back_cont(double P_t, double r, double tau) noexcept {
  using Num = Dual<3>;
  const Num y =
      st::roll_back_cont<DualLibm<3>>(Num::seeded(P_t, 0), Num::seeded(r, 1), Num::seeded(tau, 2));
  return {y.v, y.d[0], y.d[1], y.d[2]};
}

nominal_to_continuous_result nominal_to_continuous(double R, double m) noexcept {
  using Num = Dual<2>;
  const Num y = st::nominal_to_continuous<DualLibm<2>>(Num::seeded(R, 0), Num::seeded(m, 1));
  return {y.v, y.d[0], y.d[1]};
}

continuous_to_nominal_result continuous_to_nominal(double r, double m) noexcept {
  using Num = Dual<2>;
  const Num y = st::continuous_to_nominal<DualLibm<2>>(Num::seeded(r, 0), Num::seeded(m, 1));
  return {y.v, y.d[0], y.d[1]};
}
}  // namespace quorvant::rates::grad
