// The formulas of quorvant/grad.hpp for the tests: per formula, how its inputs are drawn, its
// public grad function and the formula's own call, both flattened into doubles (the values, then
// per parameter its partials, a sequence's element by element), and a step-by-step model of the
// derivative rules: one straight-line tangent program per formula, written from the steps as
// documented, not from src/grad/. test_grad.cpp checks the functions against the models;
// grad_dump.cpp gives the functions' bits to the Python suite.
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <type_traits>
#include <utility>
#include <vector>

#include "quorvant/quorvant.hpp"

namespace quorvant::testing::grad {

using Doubles = std::vector<double>;

// ---------------------------------------------------------------------------------------------
// The rules, one double operation per term in the order written. A term whose tangent is zero is
// left out (even where its partial is an infinity or a NaN); a tangent with no term is +0.0.

class Terms {
 public:
  void add(double term) {
    s_ = any_ ? s_ + term : term;
    any_ = true;
  }
  [[nodiscard]] double sum() const { return any_ ? s_ : 0.0; }

 private:
  bool any_ = false;
  double s_ = 0.0;
};

inline double Neg(double ta) { return ta != 0.0 ? -ta : 0.0; }
inline double AddT(double ta, double tb) {
  Terms t;
  if (ta != 0.0) t.add(ta);
  if (tb != 0.0) t.add(tb);
  return t.sum();
}
inline double SubT(double ta, double tb) {
  Terms t;
  if (ta != 0.0) t.add(ta);
  if (tb != 0.0) t.add(-tb);
  return t.sum();
}
inline double MulT(double a, double ta, double b, double tb) {
  Terms t;
  if (ta != 0.0) t.add(ta * b);
  if (tb != 0.0) t.add(tb * a);
  return t.sum();
}
// d(a / b) = (da - db * q) / b, q = a / b.
inline double DivT(double q, double ta, double b, double tb) {
  Terms t;
  if (ta != 0.0) t.add(ta);
  if (tb != 0.0) t.add(-(tb * q));
  const double n = t.sum();
  return n != 0.0 ? n / b : 0.0;
}
inline double ExpT(double e, double ta) { return ta != 0.0 ? ta * e : 0.0; }
inline double LogT(double a, double ta) { return ta != 0.0 ? ta / a : 0.0; }
// p = pow(a, b): da * ((p / a) * b) + db * (log(a) * p).
inline double PowT(double p, double a, double ta, double b, double tb) {
  Terms t;
  if (ta != 0.0) t.add(ta * ((p / a) * b));
  if (tb != 0.0) t.add(tb * (std::log(a) * p));
  return t.sum();
}

// ---------------------------------------------------------------------------------------------
// The models: the formula's values and their tangents along dx, x and dx in the order of the
// formula's floating-point parameters with every sequence expanded (of length kLen here).

constexpr std::size_t kLen = 3;
using Model = std::function<Doubles(const Doubles& x, const Doubles& dx)>;

inline Doubles Slice(const Doubles& x, std::size_t first) {
  return Doubles(x.begin() + static_cast<std::ptrdiff_t>(first),
                 x.begin() + static_cast<std::ptrdiff_t>(first + kLen));
}

struct Excess {
  double v, t;
};
inline Excess ExcessModel(double x, double tx, double y, double ty) {
  if (x > y) {
    return {x - y, SubT(tx, ty)};
  }
  return {0.0, 0.0};
}

// Sum from 0.0 of the elements of x from first, and its tangent.
inline std::pair<double, double> SumModel(const Doubles& x, const Doubles& dx, std::size_t first) {
  double s = 0.0;
  double ts = 0.0;
  for (std::size_t i = first; i < first + kLen; ++i) {
    s = s + x[i];
    ts = AddT(ts, dx[i]);
  }
  return {s, ts};
}

// 0.0 + dividends[i] / pow(v, i + 1) in index order, dividends at x[first...].
inline std::pair<double, double> DiscountedModel(const Doubles& x, const Doubles& dx,
                                                 std::size_t first, double v, double tv) {
  double s = 0.0;
  double ts = 0.0;
  for (std::size_t i = 0; i < kLen; ++i) {
    const double e = static_cast<double>(i + 1);
    const double f = std::pow(v, e);
    const double tf = PowT(f, v, tv, e, 0.0);
    const double q = x[first + i] / f;
    const double tq = DivT(q, dx[first + i], f, tf);
    s = s + q;
    ts = AddT(ts, tq);
  }
  return {s, ts};
}

inline Doubles ValueLineGeoModel(const Doubles& x, const Doubles& dx) {
  double p = 1.0;
  double tp = 0.0;
  for (std::size_t i = 0; i < kLen; ++i) {
    const double a = x[1 + i];
    const double b = x[1 + kLen + i];
    const double ratio = a / b;
    const double tr = DivT(ratio, dx[1 + i], b, dx[1 + kLen + i]);
    tp = MulT(p, tp, ratio, tr);
    p = p * ratio;
  }
  const double e = 1.0 / static_cast<double>(kLen);
  const double root = std::pow(p, e);
  const double troot = PowT(root, p, tp, e, 0.0);
  return {root * x[0], MulT(root, troot, x[0], dx[0])};
}

inline Doubles ValueLineArithModel(const Doubles& x, const Doubles& dx) {
  double s = 0.0;
  double ts = 0.0;
  for (std::size_t i = 0; i < kLen; ++i) {
    const double a = x[1 + i];
    const double b = x[1 + kLen + i];
    const double ratio = a / b;
    ts = AddT(ts, DivT(ratio, dx[1 + i], b, dx[1 + kLen + i]));
    s = s + ratio;
  }
  const double n = static_cast<double>(kLen);
  const double mean = s / n;
  const double tmean = DivT(mean, ts, n, 0.0);
  return {mean * x[0], MulT(mean, tmean, x[0], dx[0])};
}

// exp(r * tau) and its tangent, r and tau at x[ir] and x[it].
inline std::pair<double, double> Growth(const Doubles& x, const Doubles& dx, std::size_t ir,
                                        std::size_t it) {
  const double e = x[ir] * x[it];
  const double te = MulT(x[ir], dx[ir], x[it], dx[it]);
  const double g = std::exp(e);
  return {g, ExpT(g, te)};
}

inline Doubles RiskNeutralModel(const Doubles& x, const Doubles& dx) {
  const double S0 = x[0], Su = x[1], Sd = x[2], Cu = x[3], Cd = x[4], r = x[5], tau = x[6];
  const double d = Sd / S0;
  const double td = DivT(d, dx[2], S0, dx[0]);
  const auto [g, tg] = Growth(x, dx, 5, 6);
  const double u = Su / S0;
  const double tu = DivT(u, dx[1], S0, dx[0]);
  const double num = g - d;
  const double tnum = SubT(tg, td);
  const double den = u - d;
  const double tden = SubT(tu, td);
  const double p = num / den;
  const double tp = DivT(p, tnum, den, tden);
  const double nr = -r;
  const double tnr = Neg(dx[5]);
  const double y = nr * tau;
  const double ty = MulT(nr, tnr, tau, dx[6]);
  const double disc = std::exp(y);
  const double tdisc = ExpT(disc, ty);
  const double q = 1.0 - p;
  const double tq = SubT(0.0, tp);
  const double down = q * Cd;
  const double tdown = MulT(q, tq, Cd, dx[4]);
  const double up = p * Cu;
  const double tup = MulT(p, tp, Cu, dx[3]);
  const double expected = down + up;
  const double texpected = AddT(tdown, tup);
  return {disc * expected, MulT(disc, tdisc, expected, texpected)};
}

inline double LoanModelTangent(const Doubles& x, const Doubles& dx, double* value) {
  const double dc = x[0] - x[1];
  const double tdc = SubT(dx[0], dx[1]);
  const double ds = x[2] - x[3];
  const double tds = SubT(dx[2], dx[3]);
  const double h = dc / ds;
  const double th = DivT(h, tdc, ds, tds);
  const double m = h * x[3];
  const double tm = MulT(h, th, x[3], dx[3]);
  const double t = m - x[1];
  const double tt = SubT(tm, dx[1]);
  const double den = x[4] + 1.0;
  const double tden = dx[4];
  *value = t / den;
  return DivT(*value, tt, den, tden);
}

// ---------------------------------------------------------------------------------------------
// The table: per formula, how its inputs are drawn, the public grad function and the formula's
// own call, both flattened (the values first, then per parameter its partials), and the model.

struct Formula {
  const char* name;
  std::vector<std::pair<double, double>> ranges;  // one per flattened input, drawn uniformly
  std::function<Doubles(const Doubles&)> grad;
  std::function<Doubles(const Doubles&)> call;
  Model model;
};

inline void PrintTo(const Formula& f, std::ostream* os) { *os << f.name; }

namespace eq = quorvant::equity;
namespace op = quorvant::options;
namespace fw = quorvant::forwards;
namespace rt = quorvant::rates;

template <class... Ts>
inline Doubles Flat(Ts... parts) {
  Doubles out;
  const auto append = [&out](const auto& part) {
    if constexpr (std::is_same_v<std::decay_t<decltype(part)>, Doubles>) {
      out.insert(out.end(), part.begin(), part.end());
    } else if constexpr (std::is_same_v<std::decay_t<decltype(part)>, std::pair<double, double>>) {
      out.push_back(part.first);
      out.push_back(part.second);
    } else {
      out.push_back(part);
    }
  };
  (append(parts), ...);
  return out;
}

inline const std::pair<double, double> kAmount{1.0, 200.0};
inline const std::pair<double, double> kRate{-0.05, 0.2};
inline const std::pair<double, double> kTime{0.0, 10.0};
inline const std::pair<double, double> kRatio{0.5, 2.0};

inline std::vector<std::pair<double, double>> Repeat(std::pair<double, double> range,
                                                     std::size_t n) {
  return std::vector<std::pair<double, double>>(n, range);
}

inline std::vector<std::pair<double, double>> Join(
    std::initializer_list<std::vector<std::pair<double, double>>> parts) {
  std::vector<std::pair<double, double>> out;
  for (const auto& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

inline const std::vector<Formula>& Formulas() {
  static const std::vector<Formula> formulas = {
      // equity
      {"market_cap", Repeat(kAmount, 2),
       [](const Doubles& x) {
         const auto g = eq::grad::market_cap(x[0], x[1]);
         return Flat(g.value, g.shares_outstanding, g.price);
       },
       [](const Doubles& x) { return Flat(eq::market_cap(x[0], x[1])); },
       [](const Doubles& x, const Doubles& dx) {
         return Flat(x[0] * x[1], MulT(x[0], dx[0], x[1], dx[1]));
       }},
      {"ownership_fraction", Repeat(kAmount, 2),
       [](const Doubles& x) {
         const auto g = eq::grad::ownership_fraction(x[0], x[1]);
         return Flat(g.value, g.shares_owned, g.shares_outstanding);
       },
       [](const Doubles& x) { return Flat(eq::ownership_fraction(x[0], x[1])); },
       [](const Doubles& x, const Doubles& dx) {
         const double q = x[0] / x[1];
         return Flat(q, DivT(q, dx[0], x[1], dx[1]));
       }},
      {"return_simple", Repeat(kAmount, 2),
       [](const Doubles& x) {
         const auto g = eq::grad::return_simple(x[0], x[1]);
         return Flat(g.value, g.Pt, g.Pt_prev);
       },
       [](const Doubles& x) { return Flat(eq::return_simple(x[0], x[1])); },
       [](const Doubles& x, const Doubles& dx) {
         const double q = x[0] / x[1];
         return Flat(q - 1.0, DivT(q, dx[0], x[1], dx[1]));
       }},
      {"index_price_weighted", Repeat(kAmount, kLen + 1),
       [](const Doubles& x) {
         const auto g = eq::grad::index_price_weighted(Slice(x, 0), x[kLen]);
         return Flat(g.value, g.prices, g.D);
       },
       [](const Doubles& x) { return Flat(eq::index_price_weighted(Slice(x, 0), x[kLen])); },
       [](const Doubles& x, const Doubles& dx) {
         const auto [s, ts] = SumModel(x, dx, 0);
         const double q = s / x[kLen];
         return Flat(q, DivT(q, ts, x[kLen], dx[kLen]));
       }},
      {"index_cap_weighted", Join({Repeat(kAmount, 2 * kLen + 1), Repeat(kRate, 1)}),
       [](const Doubles& x) {
         const auto g =
             eq::grad::index_cap_weighted(x[0], Slice(x, 1), Slice(x, 1 + kLen), x[1 + 2 * kLen]);
         return Flat(g.value, g.prev_index, g.caps_now, g.caps_prev, g.J);
       },
       [](const Doubles& x) {
         return Flat(
             eq::index_cap_weighted(x[0], Slice(x, 1), Slice(x, 1 + kLen), x[1 + 2 * kLen]));
       },
       [](const Doubles& x, const Doubles& dx) {
         const auto [a, ta] = SumModel(x, dx, 1);
         const auto [b, tb] = SumModel(x, dx, 1 + kLen);
         const std::size_t j = 1 + 2 * kLen;
         const double c = b + x[j];
         const double tc = AddT(tb, dx[j]);
         const double ratio = a / c;
         const double tr = DivT(ratio, ta, c, tc);
         return Flat(ratio * x[0], MulT(ratio, tr, x[0], dx[0]));
       }},
      {"index_value_line_geo", Join({Repeat(kAmount, 1), Repeat(kRatio, 2 * kLen)}),
       [](const Doubles& x) {
         const auto g = eq::grad::index_value_line_geo(x[0], Slice(x, 1), Slice(x, 1 + kLen));
         return Flat(g.value, g.prev_index, g.prices_now, g.prices_prev);
       },
       [](const Doubles& x) {
         return Flat(eq::index_value_line_geo(x[0], Slice(x, 1), Slice(x, 1 + kLen)));
       },
       ValueLineGeoModel},
      {"index_value_line_arith", Join({Repeat(kAmount, 1), Repeat(kRatio, 2 * kLen)}),
       [](const Doubles& x) {
         const auto g = eq::grad::index_value_line_arith(x[0], Slice(x, 1), Slice(x, 1 + kLen));
         return Flat(g.value, g.prev_index, g.prices_now, g.prices_prev);
       },
       [](const Doubles& x) {
         return Flat(eq::index_value_line_arith(x[0], Slice(x, 1), Slice(x, 1 + kLen)));
       },
       ValueLineArithModel},
      {"profit_simple", Join({Repeat(kAmount, 2), {kRate, kTime}}),
       [](const Doubles& x) {
         const auto g = eq::grad::profit_simple(x[0], x[1], x[2], x[3]);
         return Flat(g.value, g.S0, g.ST, g.r, g.tau);
       },
       [](const Doubles& x) { return Flat(eq::profit_simple(x[0], x[1], x[2], x[3])); },
       [](const Doubles& x, const Doubles& dx) {
         const auto [f, tf] = Growth(x, dx, 2, 3);
         const double c = f * x[0];
         return Flat(x[1] - c, SubT(dx[1], MulT(f, tf, x[0], dx[0])));
       }},
      {"profit_with_costs", Join({Repeat(kAmount, 2), {kRate, kTime}, Repeat(kAmount, 2)}),
       [](const Doubles& x) {
         const auto g = eq::grad::profit_with_costs(x[0], x[1], x[2], x[3], x[4], x[5]);
         return Flat(g.value, g.S0, g.ST, g.r, g.tau, g.D_tau, g.C0);
       },
       [](const Doubles& x) {
         return Flat(eq::profit_with_costs(x[0], x[1], x[2], x[3], x[4], x[5]));
       },
       [](const Doubles& x, const Doubles& dx) {
         const double a = x[1] + x[4];
         const double ta = AddT(dx[1], dx[4]);
         const auto [f, tf] = Growth(x, dx, 2, 3);
         return Flat(a - f * x[5], SubT(ta, MulT(f, tf, x[5], dx[5])));
       }},
      {"ddm_single_period", Join({Repeat(kAmount, 2), {kRate}}),
       [](const Doubles& x) {
         const auto g = eq::grad::ddm_single_period(x[0], x[1], x[2]);
         return Flat(g.value, g.D1, g.S1, g.r);
       },
       [](const Doubles& x) { return Flat(eq::ddm_single_period(x[0], x[1], x[2])); },
       [](const Doubles& x, const Doubles& dx) {
         const double num = x[0] + x[1];
         const double den = 1.0 + x[2];
         const double q = num / den;
         return Flat(q, DivT(q, AddT(dx[0], dx[1]), den, AddT(0.0, dx[2])));
       }},
      {"ddm_multi_period", Join({Repeat(kAmount, kLen + 1), {kRate}}),
       [](const Doubles& x) {
         const auto g = eq::grad::ddm_multi_period(Slice(x, 0), x[kLen], x[kLen + 1]);
         return Flat(g.value, g.dividends, g.ST, g.r);
       },
       [](const Doubles& x) {
         return Flat(eq::ddm_multi_period(Slice(x, 0), x[kLen], x[kLen + 1]));
       },
       [](const Doubles& x, const Doubles& dx) {
         const double v = 1.0 + x[kLen + 1];
         const double tv = AddT(0.0, dx[kLen + 1]);
         const auto [s, ts] = DiscountedModel(x, dx, 0, v, tv);
         const double n = static_cast<double>(kLen);
         const double P = std::pow(v, n);
         const double tP = PowT(P, v, tv, n, 0.0);
         const double t = x[kLen] / P;
         const double tt = DivT(t, dx[kLen], P, tP);
         return Flat(t + s, AddT(tt, ts));
       }},
      {"ddm_infinite", Join({Repeat(kAmount, kLen), {kRate}}),
       [](const Doubles& x) {
         const auto g = eq::grad::ddm_infinite(Slice(x, 0), x[kLen]);
         return Flat(g.value, g.dividends, g.r);
       },
       [](const Doubles& x) { return Flat(eq::ddm_infinite(Slice(x, 0), x[kLen])); },
       [](const Doubles& x, const Doubles& dx) {
         const auto [s, ts] = DiscountedModel(x, dx, 0, 1.0 + x[kLen], AddT(0.0, dx[kLen]));
         return Flat(s, ts);
       }},
      {"cost_of_equity", Repeat(kAmount, 3),
       [](const Doubles& x) {
         const auto g = eq::grad::cost_of_equity(x[0], x[1], x[2]);
         return Flat(g.value, g.D1, g.S1, g.S0);
       },
       [](const Doubles& x) { return Flat(eq::cost_of_equity(x[0], x[1], x[2])); },
       [](const Doubles& x, const Doubles& dx) {
         const double q = (x[0] + x[1]) / x[2];
         return Flat(q - 1.0, DivT(q, AddT(dx[0], dx[1]), x[2], dx[2]));
       }},
      {"ddm_gordon_growth",
       {kAmount, {0.1, 0.2}, {-0.05, 0.09}},
       [](const Doubles& x) {
         const auto g = eq::grad::ddm_gordon_growth(x[0], x[1], x[2]);
         return Flat(g.value, g.D1, g.r, g.g);
       },
       [](const Doubles& x) { return Flat(eq::ddm_gordon_growth(x[0], x[1], x[2])); },
       [](const Doubles& x, const Doubles& dx) {
         const double den = x[1] - x[2];
         const double q = x[0] / den;
         return Flat(q, DivT(q, dx[0], den, SubT(dx[1], dx[2])));
       }},
      // options
      {"payoff_call", Repeat(kAmount, 2),
       [](const Doubles& x) {
         const auto g = op::grad::payoff_call(x[0], x[1]);
         return Flat(g.value, g.ST, g.K);
       },
       [](const Doubles& x) { return Flat(op::payoff_call(x[0], x[1])); },
       [](const Doubles& x, const Doubles& dx) {
         const Excess e = ExcessModel(x[0], dx[0], x[1], dx[1]);
         return Flat(e.v, e.t);
       }},
      {"payoff_put", Repeat(kAmount, 2),
       [](const Doubles& x) {
         const auto g = op::grad::payoff_put(x[0], x[1]);
         return Flat(g.value, g.ST, g.K);
       },
       [](const Doubles& x) { return Flat(op::payoff_put(x[0], x[1])); },
       [](const Doubles& x, const Doubles& dx) {
         const Excess e = ExcessModel(x[1], dx[1], x[0], dx[0]);
         return Flat(e.v, e.t);
       }},
      {"payoff_asian_call", Repeat(kAmount, 2),
       [](const Doubles& x) {
         const auto g = op::grad::payoff_asian_call(x[0], x[1]);
         return Flat(g.value, g.average_price, g.K);
       },
       [](const Doubles& x) { return Flat(op::payoff_asian_call(x[0], x[1])); },
       [](const Doubles& x, const Doubles& dx) {
         const Excess e = ExcessModel(x[0], dx[0], x[1], dx[1]);
         return Flat(e.v, e.t);
       }},
      {"payoff_binomial_call", Repeat(kAmount, 3),
       [](const Doubles& x) {
         const auto g = op::grad::payoff_binomial_call(x[0], x[1], x[2]);
         return Flat(g.value, g.Su, g.Sd, g.K);
       },
       [](const Doubles& x) { return Flat(op::payoff_binomial_call(x[0], x[1], x[2])); },
       [](const Doubles& x, const Doubles& dx) {
         const Excess up = ExcessModel(x[0], dx[0], x[2], dx[2]);
         const Excess down = ExcessModel(x[1], dx[1], x[2], dx[2]);
         return Flat(up.v, down.v, up.t, down.t);
       }},
      {"hedge_ratio_binomial", Repeat(kAmount, 4),
       [](const Doubles& x) {
         const auto g = op::grad::hedge_ratio_binomial(x[0], x[1], x[2], x[3]);
         return Flat(g.value, g.Cu, g.Cd, g.Su, g.Sd);
       },
       [](const Doubles& x) { return Flat(op::hedge_ratio_binomial(x[0], x[1], x[2], x[3])); },
       [](const Doubles& x, const Doubles& dx) {
         const double dc = x[0] - x[1];
         const double ds = x[2] - x[3];
         const double h = dc / ds;
         return Flat(h, DivT(h, SubT(dx[0], dx[1]), ds, SubT(dx[2], dx[3])));
       }},
      {"loan_binomial", Join({Repeat(kAmount, 4), {kRate}}),
       [](const Doubles& x) {
         const auto g = op::grad::loan_binomial(x[0], x[1], x[2], x[3], x[4]);
         return Flat(g.value, g.Cu, g.Cd, g.Su, g.Sd, g.r);
       },
       [](const Doubles& x) { return Flat(op::loan_binomial(x[0], x[1], x[2], x[3], x[4])); },
       [](const Doubles& x, const Doubles& dx) {
         double value = 0.0;
         const double t = LoanModelTangent(x, dx, &value);
         return Flat(value, t);
       }},
      {"price_binomial_one_period", Join({Repeat(kAmount, 3), {kRate, kTime}}),
       [](const Doubles& x) {
         const auto g = op::grad::price_binomial_one_period(x[0], x[1], x[2], x[3], x[4]);
         return Flat(g.value, g.S0, g.Delta, g.B_hat, g.r, g.tau);
       },
       [](const Doubles& x) {
         return Flat(op::price_binomial_one_period(x[0], x[1], x[2], x[3], x[4]));
       },
       [](const Doubles& x, const Doubles& dx) {
         const double a = x[0] * x[1];
         const double ta = MulT(x[0], dx[0], x[1], dx[1]);
         const double base = x[3] + 1.0;
         const double f = std::pow(base, x[4]);
         const double tf = PowT(f, base, dx[3], x[4], dx[4]);
         return Flat(a - f * x[2], SubT(ta, MulT(f, tf, x[2], dx[2])));
       }},
      {"price_risk_neutral_one_period",
       {{90.0, 110.0}, {120.0, 140.0}, {60.0, 80.0}, {20.0, 40.0}, {0.0, 5.0}, kRate, kTime},
       [](const Doubles& x) {
         const auto g =
             op::grad::price_risk_neutral_one_period(x[0], x[1], x[2], x[3], x[4], x[5], x[6]);
         return Flat(g.value, g.S0, g.Su, g.Sd, g.Cu, g.Cd, g.r, g.tau);
       },
       [](const Doubles& x) {
         return Flat(op::price_risk_neutral_one_period(x[0], x[1], x[2], x[3], x[4], x[5], x[6]));
       },
       RiskNeutralModel},
      {"profit_call", Join({Repeat(kAmount, 3), {kRate, kTime}}),
       [](const Doubles& x) {
         const auto g = op::grad::profit_call(x[0], x[1], x[2], x[3], x[4]);
         return Flat(g.value, g.ST, g.K, g.premium, g.r, g.tau);
       },
       [](const Doubles& x) { return Flat(op::profit_call(x[0], x[1], x[2], x[3], x[4])); },
       [](const Doubles& x, const Doubles& dx) {
         const Excess e = ExcessModel(x[0], dx[0], x[1], dx[1]);
         const auto [g, tg] = Growth(x, dx, 3, 4);
         const double carry = g * x[2];
         return Flat(e.v - carry, SubT(e.t, MulT(g, tg, x[2], dx[2])));
       }},
      // forwards
      {"forward_price_no_div",
       {kAmount, kRate, kTime},
       [](const Doubles& x) {
         const auto g = fw::grad::forward_price_no_div(x[0], x[1], x[2]);
         return Flat(g.value, g.S, g.r, g.tau);
       },
       [](const Doubles& x) { return Flat(fw::forward_price_no_div(x[0], x[1], x[2])); },
       [](const Doubles& x, const Doubles& dx) {
         const auto [g, tg] = Growth(x, dx, 1, 2);
         return Flat(g * x[0], MulT(g, tg, x[0], dx[0]));
       }},
      {"forward_price_with_div",
       {kAmount, {0.0, 5.0}, kRate, kTime},
       [](const Doubles& x) {
         const auto g = fw::grad::forward_price_with_div(x[0], x[1], x[2], x[3]);
         return Flat(g.value, g.S, g.D, g.r, g.tau);
       },
       [](const Doubles& x) { return Flat(fw::forward_price_with_div(x[0], x[1], x[2], x[3])); },
       [](const Doubles& x, const Doubles& dx) {
         const auto [g, tg] = Growth(x, dx, 2, 3);
         const double net = x[0] - x[1];
         return Flat(g * net, MulT(g, tg, net, SubT(dx[0], dx[1])));
       }},
      {"forward_price_cont_yield",
       {kAmount, kRate, kRate, kTime},
       [](const Doubles& x) {
         const auto g = fw::grad::forward_price_cont_yield(x[0], x[1], x[2], x[3]);
         return Flat(g.value, g.S, g.r, g.q, g.tau);
       },
       [](const Doubles& x) { return Flat(fw::forward_price_cont_yield(x[0], x[1], x[2], x[3])); },
       [](const Doubles& x, const Doubles& dx) {
         const double d = x[1] - x[2];
         const double td = SubT(dx[1], dx[2]);
         const double e = d * x[3];
         const double g = std::exp(e);
         const double tg = ExpT(g, MulT(d, td, x[3], dx[3]));
         return Flat(g * x[0], MulT(g, tg, x[0], dx[0]));
       }},
      // rates (m of compound_discrete is 12, not a parameter of the partials)
      {"compound_discrete",
       {kAmount, kRate, kTime},
       [](const Doubles& x) {
         const auto g = rt::grad::compound_discrete(x[0], x[1], 12, x[2]);
         return Flat(g.value, g.p0, g.r, g.years);
       },
       [](const Doubles& x) { return Flat(rt::compound_discrete(x[0], x[1], 12, x[2])); },
       [](const Doubles& x, const Doubles& dx) {
         const double mm = 12.0;
         const double a = x[1] / mm;
         const double ta = DivT(a, dx[1], mm, 0.0);
         const double b = a + 1.0;
         const double y = mm * x[2];
         const double ty = MulT(mm, 0.0, x[2], dx[2]);
         const double g = std::pow(b, y);
         const double tg = PowT(g, b, ta, y, ty);
         return Flat(g * x[0], MulT(g, tg, x[0], dx[0]));
       }},
      {"compound_continuous",
       {kAmount, kRate, kTime},
       [](const Doubles& x) {
         const auto g = rt::grad::compound_continuous(x[0], x[1], x[2]);
         return Flat(g.value, g.p0, g.r, g.t);
       },
       [](const Doubles& x) { return Flat(rt::compound_continuous(x[0], x[1], x[2])); },
       [](const Doubles& x, const Doubles& dx) {
         const auto [g, tg] = Growth(x, dx, 1, 2);
         return Flat(g * x[0], MulT(g, tg, x[0], dx[0]));
       }},
      {"roll_forward_cont",
       {kAmount, kRate, kTime},
       [](const Doubles& x) {
         const auto g = rt::grad::roll_forward_cont(x[0], x[1], x[2]);
         return Flat(g.value, g.P_t, g.r, g.tau);
       },
       [](const Doubles& x) { return Flat(rt::roll_forward_cont(x[0], x[1], x[2])); },
       [](const Doubles& x, const Doubles& dx) {
         const auto [g, tg] = Growth(x, dx, 1, 2);
         return Flat(g * x[0], MulT(g, tg, x[0], dx[0]));
       }},
      {"roll_back_cont",
       {kAmount, kRate, kTime},
       [](const Doubles& x) {
         const auto g = rt::grad::roll_back_cont(x[0], x[1], x[2]);
         return Flat(g.value, g.P_t, g.r, g.tau);
       },
       [](const Doubles& x) { return Flat(rt::roll_back_cont(x[0], x[1], x[2])); },
       [](const Doubles& x, const Doubles& dx) {
         const double n = -x[1];
         const double e = n * x[2];
         const double te = MulT(n, Neg(dx[1]), x[2], dx[2]);
         const double g = std::exp(e);
         return Flat(g * x[0], MulT(g, ExpT(g, te), x[0], dx[0]));
       }},
      {"nominal_to_continuous",
       {kRate, {1.0, 12.0}},
       [](const Doubles& x) {
         const auto g = rt::grad::nominal_to_continuous(x[0], x[1]);
         return Flat(g.value, g.R, g.m);
       },
       [](const Doubles& x) { return Flat(rt::nominal_to_continuous(x[0], x[1])); },
       [](const Doubles& x, const Doubles& dx) {
         const double a = x[0] / x[1];
         const double ta = DivT(a, dx[0], x[1], dx[1]);
         const double b = a + 1.0;
         const double l = std::log(b);
         return Flat(l * x[1], MulT(l, LogT(b, ta), x[1], dx[1]));
       }},
      {"continuous_to_nominal",
       {kRate, {1.0, 12.0}},
       [](const Doubles& x) {
         const auto g = rt::grad::continuous_to_nominal(x[0], x[1]);
         return Flat(g.value, g.r, g.m);
       },
       [](const Doubles& x) { return Flat(rt::continuous_to_nominal(x[0], x[1])); },
       [](const Doubles& x, const Doubles& dx) {
         const double a = x[0] / x[1];
         const double ta = DivT(a, dx[0], x[1], dx[1]);
         const double e = std::exp(a);
         const double d = e - 1.0;
         return Flat(d * x[1], MulT(d, ExpT(e, ta), x[1], dx[1]));
       }},
  };
  return formulas;
}

}  // namespace quorvant::testing::grad
