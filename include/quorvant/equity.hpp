// quorvant/equity.hpp - equity formulas of the quorvant core.
//
// Plain free functions: scalars by value, sequences by const reference (read front to back, never
// kept), results by value. Every step is one IEEE-754 double operation in the order documented,
// so results are identical to the last bit wherever the same C library supplies exp and pow.
//
// Results assume the default floating-point environment: round to nearest, and subnormals
// neither flushed to zero nor read as zero; a program linked with -ffast-math or -Ofast turns
// both flushes on for its whole process, and a subnormal divisor then trips the checks.
//
// Each formula is one function of its own name, whose address is taken as it is (auto* f =
// &quorvant::equity::index_price_weighted;). A formula over sequences takes them as
// const std::vector<double>&, and has a twin named with _n appended, as std::copy_n, that takes
// each sequence as a pointer to its first double and a count, in the same parameter order (a
// null pointer with a count of 0 is an empty sequence): for a std::array, a C array, a buffer,
// or under C++20 a std::span s, passed as s.data(), s.size(). The two run the same steps, give
// the same bits and throw alike.
#pragma once

#include <cstddef>
#include <stdexcept>  // std::invalid_argument, which the checks throw
#include <vector>

#include "quorvant/config.hpp"

namespace quorvant::equity {

/// Market capitalization: shares_outstanding * price. No check.
[[nodiscard]] QUORVANT_API double market_cap(double shares_outstanding, double price) noexcept;

/// Ownership fraction: shares_owned / shares_outstanding.
///
/// Throws std::invalid_argument("shares_outstanding must be > 0") if shares_outstanding <= 0.0
/// (both zeros included). A NaN passes the check and propagates; +inf passes.
[[nodiscard]] QUORVANT_API double ownership_fraction(double shares_owned,
                                                     double shares_outstanding);

/// Simple return: (Pt / Pt_prev) - 1.0, the quotient first.
///
/// Throws std::invalid_argument("Previous price must be nonzero") if Pt_prev == 0.0 (either
/// zero). A NaN Pt_prev passes and gives NaN.
[[nodiscard]] QUORVANT_API double return_simple(double Pt, double Pt_prev);

/// Price-weighted index: (0.0 + prices[0] + prices[1] + ...) / D, summed in index order.
/// An empty prices gives 0.0 / D.
[[nodiscard]] QUORVANT_API double index_price_weighted(const std::vector<double>& prices,
                                                       double D) noexcept;
[[nodiscard]] QUORVANT_API double index_price_weighted_n(const double* prices, std::size_t n,
                                                         double D) noexcept;

/// Capitalization-weighted index: (sum(caps_now) / (sum(caps_prev) + J)) * prev_index.
///
/// Each sequence is summed whole from 0.0 in index order; their lengths are independent.
/// The division comes before the product.
[[nodiscard]] QUORVANT_API double index_cap_weighted(double prev_index,
                                                     const std::vector<double>& caps_now,
                                                     const std::vector<double>& caps_prev,
                                                     double J) noexcept;
[[nodiscard]] QUORVANT_API double index_cap_weighted_n(double prev_index, const double* caps_now,
                                                       std::size_t n_now, const double* caps_prev,
                                                       std::size_t n_prev, double J) noexcept;

/// Value Line geometric index: pow(prod(prices_now[i] / prices_prev[i]), 1.0 / n) * prev_index,
/// with n = prices_now.size() and the product formed from 1.0 in index order.
///
/// Throws std::invalid_argument naming both lengths if prices_prev is shorter than prices_now;
/// elements of prices_prev beyond the first n are ignored. n = 0 gives prev_index (pow(1, inf)
/// is 1); a negative product gives NaN for n >= 2, since the root is a plain pow.
[[nodiscard]] QUORVANT_API double index_value_line_geo(double prev_index,
                                                       const std::vector<double>& prices_now,
                                                       const std::vector<double>& prices_prev);
[[nodiscard]] QUORVANT_API double index_value_line_geo_n(double prev_index,
                                                         const double* prices_now,
                                                         std::size_t n_now,
                                                         const double* prices_prev,
                                                         std::size_t n_prev);

/// Value Line arithmetic index: ((sum of prices_now[i] / prices_prev[i]) / n) * prev_index,
/// the ratios summed from 0.0 in index order, the mean before the product.
///
/// Throws std::invalid_argument naming both lengths if prices_prev is shorter than prices_now;
/// elements of prices_prev beyond the first n are ignored. n = 0 gives NaN (0.0 / 0.0).
[[nodiscard]] QUORVANT_API double index_value_line_arith(double prev_index,
                                                         const std::vector<double>& prices_now,
                                                         const std::vector<double>& prices_prev);
[[nodiscard]] QUORVANT_API double index_value_line_arith_n(double prev_index,
                                                           const double* prices_now,
                                                           std::size_t n_now,
                                                           const double* prices_prev,
                                                           std::size_t n_prev);

/// Holding profit with a continuously carried cost: ST - exp(r * tau) * S0. No check.
[[nodiscard]] QUORVANT_API double profit_simple(double S0, double ST, double r,
                                                double tau) noexcept;

/// Holding profit with dividends and costs: (ST + D_tau) - exp(r * tau) * C0.
///
/// S0 is accepted but takes no part in the result: only C0 is carried and subtracted.
[[nodiscard]] QUORVANT_API double profit_with_costs(double S0, double ST, double r, double tau,
                                                    double D_tau, double C0) noexcept;

/// One-period dividend discount model: (D1 + S1) / (1 + r). r = -1 divides by zero.
[[nodiscard]] QUORVANT_API double ddm_single_period(double D1, double S1, double r) noexcept;

/// Multi-period dividend discount model with a terminal price:
/// ST / pow(1 + r, n) + (0.0 + dividends[0] / pow(1 + r, 1) + ... + dividends[n-1] / pow(1 + r,
/// n)).
///
/// Every discount factor is its own pow call. No dividends gives ST for every r, NaN included,
/// except that ST = -0.0 gives +0.0: the empty sum +0.0 is still added.
[[nodiscard]] QUORVANT_API double ddm_multi_period(const std::vector<double>& dividends, double ST,
                                                   double r) noexcept;
[[nodiscard]] QUORVANT_API double ddm_multi_period_n(const double* dividends, std::size_t n,
                                                     double ST, double r) noexcept;

/// Dividend stream without a terminal value: 0.0 + dividends[i] / pow(1 + r, i + 1), in index
/// order. No dividends gives 0.0 for every r; no perpetuity term is added.
[[nodiscard]] QUORVANT_API double ddm_infinite(const std::vector<double>& dividends,
                                               double r) noexcept;
[[nodiscard]] QUORVANT_API double ddm_infinite_n(const double* dividends, std::size_t n,
                                                 double r) noexcept;

/// Cost of equity: ((D1 + S1) / S0) - 1.0, the quotient first.
///
/// Throws std::invalid_argument("S0 must be nonzero") if S0 == 0.0 (either zero). A NaN S0 passes.
[[nodiscard]] QUORVANT_API double cost_of_equity(double D1, double S1, double S0);

/// Gordon growth model: D1 / (r - g).
///
/// Throws std::invalid_argument("g must be less than r") if g >= r. A NaN r or g passes and
/// gives NaN; r and g both +inf throw.
[[nodiscard]] QUORVANT_API double ddm_gordon_growth(double D1, double r, double g);

}  // namespace quorvant::equity
