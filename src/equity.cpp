// The public equity functions: each runs the steps of steps/equity.hpp, written once there.
#include "quorvant/equity.hpp"

#include <cstddef>
#include <vector>

#include "steps/equity.hpp"

namespace quorvant::equity {

namespace st = steps::equity;

namespace {

// A caller's n doubles from first, read in place: the sequence type of the steps for the _n
// forms.
class Doubles {
 public:
  // Stores the pointer and count unchecked. A null pointer with n = 0 works because the loops in
  // the steps test i < size() before reading an element.
  Doubles(const double* first, std::size_t n) noexcept : first_(first), n_(n) {}
  [[nodiscard]] std::size_t size() const noexcept { return n_; }
  // No bounds check here: the summing loops stop at size(), and the paired loops rely on
  // require_paired having refused a shorter prices_prev.
  double operator[](std::size_t i) const noexcept { return first_[i]; }

 private:
  // Borrowed, never freed. Each view is a temporary that ends with the call it is passed to, so
  // the caller's array has to outlive only that call.
  const double* first_;
  std::size_t n_;
};

}  // namespace

double market_cap(double shares_outstanding, double price) noexcept {
  // The st:: prefix is needed: a bare market_cap would name this function again and recurse
  // without end.
  return st::market_cap(shares_outstanding, price);
}

double ownership_fraction(double shares_owned, double shares_outstanding) {
  return st::ownership_fraction(shares_owned, shares_outstanding);
}

double return_simple(double Pt, double Pt_prev) { return st::return_simple(Pt, Pt_prev); }

double index_price_weighted(const std::vector<double>& prices, double D) noexcept {
  return st::index_price_weighted(prices, D);
}

double index_price_weighted_n(const double* prices, std::size_t n, double D) noexcept {
  return st::index_price_weighted(Doubles(prices, n), D);
}

double index_cap_weighted(double prev_index, const std::vector<double>& caps_now,
                          const std::vector<double>& caps_prev, double J) noexcept {
  return st::index_cap_weighted(prev_index, caps_now, caps_prev, J);
}

double index_cap_weighted_n(double prev_index, const double* caps_now, std::size_t n_now,
                            const double* caps_prev, std::size_t n_prev, double J) noexcept {
  return st::index_cap_weighted(prev_index, Doubles(caps_now, n_now), Doubles(caps_prev, n_prev),
                                J);
}

double index_value_line_geo(double prev_index, const std::vector<double>& prices_now,
                            const std::vector<double>& prices_prev) {
  // Ratios 2 and 8 multiply to 16; pow(16, 0.5) is 4, so a prev_index of 100 becomes 400.
  return st::index_value_line_geo(prev_index, prices_now, prices_prev);
}

double index_value_line_geo_n(double prev_index, const double* prices_now, std::size_t n_now,
                              const double* prices_prev, std::size_t n_prev) {
  return st::index_value_line_geo(prev_index, Doubles(prices_now, n_now),
                                  Doubles(prices_prev, n_prev));
}

double index_value_line_arith(double prev_index, const std::vector<double>& prices_now,
                              const std::vector<double>& prices_prev) {
  // Not noexcept, since the length check can throw. Ratios 2 and 8 average 5 here, taking a
  // prev_index of 100 to 500.
  return st::index_value_line_arith(prev_index, prices_now, prices_prev);
}

double index_value_line_arith_n(double prev_index, const double* prices_now, std::size_t n_now,
                                const double* prices_prev, std::size_t n_prev) {
  return st::index_value_line_arith(prev_index, Doubles(prices_now, n_now),
                                    Doubles(prices_prev, n_prev));
}

double profit_simple(double S0, double ST, double r, double tau) noexcept {
  return st::profit_simple(S0, ST, r, tau);
}

double profit_with_costs(double S0, double ST, double r, double tau, double D_tau,
                         double C0) noexcept {
  return st::profit_with_costs(S0, ST, r, tau, D_tau, C0);
}

double ddm_single_period(double D1, double S1, double r) noexcept {
  return st::ddm_single_period(D1, S1, r);
}

double ddm_multi_period(const std::vector<double>& dividends, double ST, double r) noexcept {
  return st::ddm_multi_period(dividends, ST, r);
}

double ddm_multi_period_n(const double* dividends, std::size_t n, double ST, double r) noexcept {
  return st::ddm_multi_period(Doubles(dividends, n), ST, r);
}

double ddm_infinite(const std::vector<double>& dividends, double r) noexcept {
  return st::ddm_infinite(dividends, r);
}

double ddm_infinite_n(const double* dividends, std::size_t n, double r) noexcept {
  return st::ddm_infinite(Doubles(dividends, n), r);
}

double cost_of_equity(double D1, double S1, double S0) { return st::cost_of_equity(D1, S1, S0); }

// D1 = 2, r = 0.5 and g = 0.25 give 2 / 0.25 = 8.
double ddm_gordon_growth(double D1, double r, double g) { return st::ddm_gordon_growth(D1, r, g); }

}  // namespace quorvant::equity
