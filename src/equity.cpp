// Equity formulas. One statement per step, in the documented order: the order fixes the last bit.
#include "quorvant/equity.hpp"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvant::equity {

namespace {

// The Value Line indexes pair prices_now[i] with prices_prev[i]; a shorter prices_prev would be
// read past its end, so it is refused before any arithmetic.
void require_paired(const std::vector<double>& prices_now, const std::vector<double>& prices_prev) {
  if (prices_prev.size() < prices_now.size()) {
    throw std::invalid_argument("prices_prev has " + std::to_string(prices_prev.size()) +
                                " elements, fewer than the " + std::to_string(prices_now.size()) +
                                " of prices_now");
  }
}

// Sum from 0.0 in index order; a dependency chain the compiler may not reassociate.
double sum_in_order(const std::vector<double>& values) {
  double s = 0.0;
  for (const double v : values) {
    s = s + v;
  }
  return s;
}

// 0.0 + dividends[i] / pow(v, i + 1) in index order, each factor its own pow call.
double discounted_dividends(const std::vector<double>& dividends, double v) {
  double s = 0.0;
  for (std::size_t i = 0; i < dividends.size(); ++i) {
    const double factor = std::pow(v, static_cast<double>(i + 1));
    s = s + dividends[i] / factor;
  }
  return s;
}

}  // namespace

double market_cap(double shares_outstanding, double price) { return shares_outstanding * price; }

double ownership_fraction(double shares_owned, double shares_outstanding) {
  if (shares_outstanding <= 0.0) {
    throw std::invalid_argument("shares_outstanding must be > 0");
  }
  return shares_owned / shares_outstanding;
}

double return_simple(double Pt, double Pt_prev) {
  if (Pt_prev == 0.0) {
    throw std::invalid_argument("Previous price must be nonzero");
  }
  const double q = Pt / Pt_prev;  // quotient first, not (Pt - Pt_prev) / Pt_prev
  return q - 1.0;
}

double index_price_weighted(const std::vector<double>& prices, double D) {
  const double s = sum_in_order(prices);
  return s / D;
}

double index_cap_weighted(double prev_index, const std::vector<double>& caps_now,
                          const std::vector<double>& caps_prev, double J) {
  const double a = sum_in_order(caps_now);
  const double b = sum_in_order(caps_prev);
  const double c = b + J;
  const double ratio = a / c;  // division first, then the product
  return ratio * prev_index;
}

double index_value_line_geo(double prev_index, const std::vector<double>& prices_now,
                            const std::vector<double>& prices_prev) {
  require_paired(prices_now, prices_prev);
  const std::size_t n = prices_now.size();
  double p = 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double ratio = prices_now[i] / prices_prev[i];
    p = p * ratio;
  }
  const double e = 1.0 / static_cast<double>(n);  // n = 0 gives +inf, and pow(1, inf) is 1
  const double root = std::pow(p, e);
  return root * prev_index;
}

double index_value_line_arith(double prev_index, const std::vector<double>& prices_now,
                              const std::vector<double>& prices_prev) {
  require_paired(prices_now, prices_prev);
  const std::size_t n = prices_now.size();
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double ratio = prices_now[i] / prices_prev[i];
    s = s + ratio;
  }
  const double mean = s / static_cast<double>(n);  // mean first, then the product
  return mean * prev_index;
}

double profit_simple(double S0, double ST, double r, double tau) {
  const double f = std::exp(r * tau);
  return ST - f * S0;
}

double profit_with_costs(double /*S0*/, double ST, double r, double tau, double D_tau, double C0) {
  const double a = ST + D_tau;
  const double f = std::exp(r * tau);
  return a - f * C0;
}

double ddm_single_period(double D1, double S1, double r) {
  const double num = D1 + S1;
  const double den = 1.0 + r;
  return num / den;
}

double ddm_multi_period(const std::vector<double>& dividends, double ST, double r) {
  const double v = 1.0 + r;
  const double s = discounted_dividends(dividends, v);
  const double t = ST / std::pow(v, static_cast<double>(dividends.size()));
  return t + s;
}

double ddm_infinite(const std::vector<double>& dividends, double r) {
  // No dividends: the loop never runs and the result is the starting 0.0, whatever r is.
  return discounted_dividends(dividends, 1.0 + r);
}

double cost_of_equity(double D1, double S1, double S0) {
  if (S0 == 0.0) {
    throw std::invalid_argument("S0 must be nonzero");
  }
  const double q = (D1 + S1) / S0;  // quotient first, not (D1 + S1 - S0) / S0
  return q - 1.0;
}

double ddm_gordon_growth(double D1, double r, double g) {
  if (g >= r) {
    throw std::invalid_argument("g must be less than r");
  }
  return D1 / (r - g);
}

}  // namespace quorvant::equity
