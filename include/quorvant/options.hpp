// quorvant/options.hpp - option formulas of the quorvant core.
//
// Plain free functions of doubles, results by value. None checks its arguments or throws:
// degenerate inputs flow through IEEE-754 arithmetic. Compounding is fixed per function and
// stated on each.
//
// Results assume the default floating-point environment: round to nearest, and subnormals
// neither flushed to zero nor read as zero; a program linked with -ffast-math or -Ofast turns
// both flushes on for its whole process.
#pragma once

#include <utility>

#include "quorvant/config.hpp"

namespace quorvant::options {

/// European call payoff: ST - K if ST > K, else +0.0.
///
/// A strict comparison then a subtraction, not a max: a NaN in either argument gives +0.0.
[[nodiscard]] QUORVANT_API double payoff_call(double ST, double K) noexcept;

/// European put payoff: K - ST if K > ST, else +0.0. A NaN gives +0.0.
[[nodiscard]] QUORVANT_API double payoff_put(double ST, double K) noexcept;

/// Asian call payoff: average_price - K if average_price > K, else +0.0. A NaN gives +0.0.
[[nodiscard]] QUORVANT_API double payoff_asian_call(double average_price, double K) noexcept;

/// Call payoffs in the two end states of a one-period tree: first = payoff_call(Su, K),
/// second = payoff_call(Sd, K). The states are independent; Su > Sd is not required.
[[nodiscard]] QUORVANT_API std::pair<double, double> payoff_binomial_call(double Su, double Sd,
                                                                          double K) noexcept;

/// Hedge ratio of the one-period tree: (Cu - Cd) / (Su - Sd), both differences first.
/// Su == Sd gives an infinity, or NaN when Cu == Cd.
[[nodiscard]] QUORVANT_API double hedge_ratio_binomial(double Cu, double Cd, double Su,
                                                       double Sd) noexcept;

/// Loan of the replicating portfolio, discounted one period at the simple rate (1 + r):
/// (Delta * Sd - Cd) / (r + 1), with Delta = (Cu - Cd) / (Su - Sd). No time parameter.
[[nodiscard]] QUORVANT_API double loan_binomial(double Cu, double Cd, double Su, double Sd,
                                                double r) noexcept;

/// Price by replication: S0 * Delta - pow(r + 1, tau) * B_hat.
///
/// The loan is grown by (1 + r)^tau, not discounted.
[[nodiscard]] QUORVANT_API double price_binomial_one_period(double S0, double Delta, double B_hat,
                                                            double r, double tau) noexcept;

/// Price by risk-neutral valuation, compounded continuously:
/// exp(-r * tau) * ((1 - p) * Cd + p * Cu), p = (exp(r * tau) - Sd / S0) / (Su / S0 - Sd / S0).
///
/// p is not clamped to [0, 1]; Su == Sd or S0 == 0 gives a non-finite result.
[[nodiscard]] QUORVANT_API double price_risk_neutral_one_period(double S0, double Su, double Sd,
                                                                double Cu, double Cd, double r,
                                                                double tau) noexcept;

/// Put-call parity test, true when tol > |lhs - rhs| (strictly), with Kd = exp(-r * tau) * K:
/// - q is NaN (no yield): lhs = S + P, rhs = Kd + (C + D); the dividend is added undiscounted;
/// - otherwise: lhs = S * exp((q - r) * tau) + P, rhs = Kd + C; D takes no part.
/// Any NaN in the difference or in tol gives false.
[[nodiscard]] QUORVANT_API bool check_put_call_parity(double C, double P, double S, double K,
                                                      double r, double tau, double D, double q,
                                                      double tol) noexcept;

/// Profit of a call held to expiry: payoff_call(ST, K) - exp(r * tau) * premium.
///
/// The premium grows to expiry at e^(r * tau). A NaN premium, r or tau gives NaN.
[[nodiscard]] QUORVANT_API double profit_call(double ST, double K, double premium, double r,
                                              double tau) noexcept;

}  // namespace quorvant::options
