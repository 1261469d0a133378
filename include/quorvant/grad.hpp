// quorvant/grad.hpp - the partial derivatives of every formula of the quorvant core with a
// floating-point result (all but options::check_put_call_parity), from the formula's own steps.
//
// quorvant::<group>::grad::<name> takes the formula's own parameters and returns a struct with
// `value`, the formula's result to the bit, and one member per floating-point parameter, named
// as the parameter, holding the partial derivative of the result with respect to it: one double,
// or for a sequence parameter one partial per element, in index order (an element past the ones
// the formula reads has partial 0). The integer m of rates::compound_discrete has none.
// options::grad::payoff_binomial_call gives the (up, down) pair for the value and every partial.
//
//   auto g = quorvant::rates::grad::compound_continuous(1000.0, 0.05, 2.0);
//   g.value;   // the bits of quorvant::rates::compound_continuous(1000.0, 0.05, 2.0)
//   g.r;       // d value / d r: (2.0 * exp(0.05 * 2.0)) * 1000.0, each operation rounded
//
// Forward-mode differentiation of the steps as written: each step of the value carries its
// tangent, the step's derivative rule evaluated in double in a fixed order. exp, log and pow
// supply their own values to their rules (d exp(x) = exp(x) dx; d pow(x, y) = (pow(x, y) / x) * y
// dx + log(x) * pow(x, y) dy). A check compares values and contributes no derivative; at a kink
// the partial is that of the branch the step takes (payoff_call(100, 100) has partials 0). A term
// whose tangent is exactly 0 contributes 0, so a parameter that does not reach a step leaves no
// NaN there: compound_discrete(p0, r, 0, years) has d/d p0 = 1.
//
// The checks and their messages are the formula's: a grad function throws std::invalid_argument
// where the formula does. The ones over sequences allocate their results and may throw
// std::bad_alloc; the others are noexcept where the formula is. The numbers' environment is the
// formula's: round to nearest, subnormals neither flushed nor read as zero.
#pragma once

#include <stdexcept>  // std::invalid_argument, which the checks throw
#include <utility>
#include <vector>

#include "quorvant/config.hpp"

namespace quorvant::equity::grad {

struct market_cap_result {
  double value;
  double shares_outstanding;
  double price;
};
[[nodiscard]] QUORVANT_API market_cap_result market_cap(double shares_outstanding,
                                                        double price) noexcept;

struct ownership_fraction_result {
  double value;
  double shares_owned;
  double shares_outstanding;
};
[[nodiscard]] QUORVANT_API ownership_fraction_result ownership_fraction(double shares_owned,
                                                                        double shares_outstanding);

struct return_simple_result {
  double value;
  double Pt;
  double Pt_prev;
};
[[nodiscard]] QUORVANT_API return_simple_result return_simple(double Pt, double Pt_prev);

struct index_price_weighted_result {
  double value;
  std::vector<double> prices;
  double D;
};
[[nodiscard]] QUORVANT_API index_price_weighted_result
index_price_weighted(const std::vector<double>& prices, double D);

struct index_cap_weighted_result {
  double value;
  double prev_index;
  std::vector<double> caps_now;
  std::vector<double> caps_prev;
  double J;
};
[[nodiscard]] QUORVANT_API index_cap_weighted_result
index_cap_weighted(double prev_index, const std::vector<double>& caps_now,
                   const std::vector<double>& caps_prev, double J);

struct index_value_line_geo_result {
  double value;
  double prev_index;
  std::vector<double> prices_now;
  std::vector<double> prices_prev;
};
[[nodiscard]] QUORVANT_API index_value_line_geo_result
index_value_line_geo(double prev_index, const std::vector<double>& prices_now,
                     const std::vector<double>& prices_prev);

struct index_value_line_arith_result {
  double value;
  double prev_index;
  std::vector<double> prices_now;
  std::vector<double> prices_prev;
};
[[nodiscard]] QUORVANT_API index_value_line_arith_result
index_value_line_arith(double prev_index, const std::vector<double>& prices_now,
                       const std::vector<double>& prices_prev);

struct profit_simple_result {
  double value;
  double S0;
  double ST;
  double r;
  double tau;
};
[[nodiscard]] QUORVANT_API profit_simple_result profit_simple(double S0, double ST, double r,
                                                              double tau) noexcept;

struct profit_with_costs_result {
  double value;
  double S0;
  double ST;
  double r;
  double tau;
  double D_tau;
  double C0;
};
[[nodiscard]] QUORVANT_API profit_with_costs_result profit_with_costs(double S0, double ST,
                                                                      double r, double tau,
                                                                      double D_tau,
                                                                      double C0) noexcept;

struct ddm_single_period_result {
  double value;
  double D1;
  double S1;
  double r;
};
[[nodiscard]] QUORVANT_API ddm_single_period_result ddm_single_period(double D1, double S1,
                                                                      double r) noexcept;

struct ddm_multi_period_result {
  double value;
  std::vector<double> dividends;
  double ST;
  double r;
};
[[nodiscard]] QUORVANT_API ddm_multi_period_result
ddm_multi_period(const std::vector<double>& dividends, double ST, double r);

struct ddm_infinite_result {
  double value;
  std::vector<double> dividends;
  double r;
};
[[nodiscard]] QUORVANT_API ddm_infinite_result ddm_infinite(const std::vector<double>& dividends,
                                                            double r);

struct cost_of_equity_result {
  double value;
  double D1;
  double S1;
  double S0;
};
[[nodiscard]] QUORVANT_API cost_of_equity_result cost_of_equity(double D1, double S1, double S0);

struct ddm_gordon_growth_result {
  double value;
  double D1;
  double r;
  double g;
};
[[nodiscard]] QUORVANT_API ddm_gordon_growth_result ddm_gordon_growth(double D1, double r,
                                                                      double g);

}  // namespace quorvant::equity::grad

namespace quorvant::options::grad {

struct payoff_call_result {
  double value;
  double ST;
  double K;
};
[[nodiscard]] QUORVANT_API payoff_call_result payoff_call(double ST, double K) noexcept;

struct payoff_put_result {
  double value;
  double ST;
  double K;
};
[[nodiscard]] QUORVANT_API payoff_put_result payoff_put(double ST, double K) noexcept;

struct payoff_asian_call_result {
  double value;
  double average_price;
  double K;
};
[[nodiscard]] QUORVANT_API payoff_asian_call_result payoff_asian_call(double average_price,
                                                                      double K) noexcept;

struct payoff_binomial_call_result {
  std::pair<double, double> value;
  std::pair<double, double> Su;
  std::pair<double, double> Sd;
  std::pair<double, double> K;
};
[[nodiscard]] QUORVANT_API payoff_binomial_call_result payoff_binomial_call(double Su, double Sd,
                                                                            double K) noexcept;

struct hedge_ratio_binomial_result {
  double value;
  double Cu;
  double Cd;
  double Su;
  double Sd;
};
[[nodiscard]] QUORVANT_API hedge_ratio_binomial_result hedge_ratio_binomial(double Cu, double Cd,
                                                                            double Su,
                                                                            double Sd) noexcept;

struct loan_binomial_result {
  double value;
  double Cu;
  double Cd;
  double Su;
  double Sd;
  double r;
};
[[nodiscard]] QUORVANT_API loan_binomial_result loan_binomial(double Cu, double Cd, double Su,
                                                              double Sd, double r) noexcept;

struct price_binomial_one_period_result {
  double value;
  double S0;
  double Delta;
  double B_hat;
  double r;
  double tau;
};
[[nodiscard]] QUORVANT_API price_binomial_one_period_result
price_binomial_one_period(double S0, double Delta, double B_hat, double r, double tau) noexcept;

struct price_risk_neutral_one_period_result {
  double value;
  double S0;
  double Su;
  double Sd;
  double Cu;
  double Cd;
  double r;
  double tau;
};
[[nodiscard]] QUORVANT_API price_risk_neutral_one_period_result price_risk_neutral_one_period(
    double S0, double Su, double Sd, double Cu, double Cd, double r, double tau) noexcept;

struct profit_call_result {
  double value;
  double ST;
  double K;
  double premium;
  double r;
  double tau;
};
[[nodiscard]] QUORVANT_API profit_call_result profit_call(double ST, double K, double premium,
                                                          double r, double tau) noexcept;

}  // namespace quorvant::options::grad

namespace quorvant::forwards::grad {

struct forward_price_no_div_result {
  double value;
  double S;
  double r;
  double tau;
};
[[nodiscard]] QUORVANT_API forward_price_no_div_result forward_price_no_div(double S, double r,
                                                                            double tau) noexcept;

struct forward_price_with_div_result {
  double value;
  double S;
  double D;
  double r;
  double tau;
};
[[nodiscard]] QUORVANT_API forward_price_with_div_result
forward_price_with_div(double S, double D, double r, double tau) noexcept;

struct forward_price_cont_yield_result {
  double value;
  double S;
  double r;
  double q;
  double tau;
};
[[nodiscard]] QUORVANT_API forward_price_cont_yield_result
forward_price_cont_yield(double S, double r, double q, double tau) noexcept;

}  // namespace quorvant::forwards::grad

namespace quorvant::rates::grad {

struct compound_discrete_result {
  double value;
  double p0;
  double r;
  double years;
};
[[nodiscard]] QUORVANT_API compound_discrete_result compound_discrete(double p0, double r, int m,
                                                                      double years) noexcept;

struct compound_continuous_result {
  double value;
  double p0;
  double r;
  double t;
};
[[nodiscard]] QUORVANT_API compound_continuous_result compound_continuous(double p0, double r,
                                                                          double t) noexcept;

struct roll_forward_cont_result {
  double value;
  double P_t;
  double r;
  double tau;
};
[[nodiscard]] QUORVANT_API roll_forward_cont_result roll_forward_cont(double P_t, double r,
                                                                      double tau) noexcept;

struct roll_back_cont_result {
  double value;
  double P_t;
  double r;
  double tau;
};
[[nodiscard]] QUORVANT_API roll_back_cont_result roll_back_cont(double P_t, double r,
                                                                double tau) noexcept;

struct nominal_to_continuous_result {
  double value;
  double R;
  double m;
};
[[nodiscard]] QUORVANT_API nominal_to_continuous_result nominal_to_continuous(double R,
                                                                              double m) noexcept;

struct continuous_to_nominal_result {
  double value;
  double r;
  double m;
};
[[nodiscard]] QUORVANT_API continuous_to_nominal_result continuous_to_nominal(double r,
                                                                              double m) noexcept;

}  // namespace quorvant::rates::grad
