// What a downstream program sees of the core, built as C++17 and as C++20 under the warnings a
// careful project turns on: the umbrella header and the version, which functions may throw, that
// each name is one function whose address is taken as it is, and the results of the _n forms.
#include <quorvant/quorvant.hpp>

#include <array>
#include <cstdio>
#include <cstring>
#if __cplusplus >= 202002L
#include <span>
#endif
#include <utility>
#include <vector>

// Compile-time assertions settle which calls are noexcept and how the version number is built;
// main then runs the sequence overloads and compares each with the result of the std::vector form.
// Runtime checks go through expect, which counts a mismatch and carries on, so one run can report
// several, and the count decides the exit status. The function declared here is defined in another
// translation unit, so the link also joins two units that each include the library's headers.
bool rejects_zero_shares();  // checks.cpp

// The sequence argument of the noexcept operands below, which are never evaluated: declared only.
extern const std::vector<double> seq;

namespace {

namespace eq = quorvant::equity;
namespace op = quorvant::options;
namespace fw = quorvant::forwards;
namespace rt = quorvant::rates;
using Doubles = std::vector<double>;

// Those that check their arguments may throw; the others cannot. (tests/python/tooling's
// test_hand_lists.py compares every header's noexcept, and these, with the reference's checks.)
static_assert(!noexcept(eq::ownership_fraction(1.0, 1.0)));
static_assert(!noexcept(eq::return_simple(1.0, 1.0)));
static_assert(!noexcept(eq::index_value_line_geo(1.0, seq, seq)));
static_assert(!noexcept(eq::index_value_line_arith(1.0, seq, seq)));
static_assert(!noexcept(eq::cost_of_equity(1.0, 1.0, 1.0)));
static_assert(!noexcept(eq::ddm_gordon_growth(1.0, 1.0, 1.0)));
static_assert(!noexcept(eq::index_value_line_geo_n(1.0, nullptr, 0, nullptr, 0)));
static_assert(!noexcept(eq::index_value_line_arith_n(1.0, nullptr, 0, nullptr, 0)));

static_assert(noexcept(eq::market_cap(1.0, 1.0)));
static_assert(noexcept(eq::index_price_weighted(seq, 1.0)));
static_assert(noexcept(eq::index_price_weighted_n(nullptr, 0, 1.0)));
static_assert(noexcept(eq::index_cap_weighted(1.0, seq, seq, 0.0)));
static_assert(noexcept(eq::index_cap_weighted_n(1.0, nullptr, 0, nullptr, 0, 0.0)));
static_assert(noexcept(eq::profit_simple(1.0, 1.0, 1.0, 1.0)));
static_assert(noexcept(eq::profit_with_costs(1.0, 1.0, 1.0, 1.0, 1.0, 1.0)));
static_assert(noexcept(eq::ddm_single_period(1.0, 1.0, 1.0)));
static_assert(noexcept(eq::ddm_multi_period(seq, 1.0, 1.0)));
static_assert(noexcept(eq::ddm_multi_period_n(nullptr, 0, 1.0, 1.0)));
static_assert(noexcept(eq::ddm_infinite(seq, 1.0)));
static_assert(noexcept(eq::ddm_infinite_n(nullptr, 0, 1.0)));
static_assert(noexcept(op::payoff_call(1.0, 1.0)));
static_assert(noexcept(op::payoff_put(1.0, 1.0)));
static_assert(noexcept(op::payoff_asian_call(1.0, 1.0)));
static_assert(noexcept(op::payoff_binomial_call(1.0, 1.0, 1.0)));
static_assert(noexcept(op::hedge_ratio_binomial(1.0, 1.0, 1.0, 1.0)));
static_assert(noexcept(op::loan_binomial(1.0, 1.0, 1.0, 1.0, 1.0)));
static_assert(noexcept(op::price_binomial_one_period(1.0, 1.0, 1.0, 1.0, 1.0)));
static_assert(noexcept(op::price_risk_neutral_one_period(1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0)));
static_assert(noexcept(op::check_put_call_parity(1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0)));
static_assert(noexcept(op::profit_call(1.0, 1.0, 1.0, 1.0, 1.0)));
static_assert(noexcept(fw::forward_price_no_div(1.0, 1.0, 1.0)));
static_assert(noexcept(fw::forward_price_with_div(1.0, 1.0, 1.0, 1.0)));
static_assert(noexcept(fw::forward_price_cont_yield(1.0, 1.0, 1.0, 1.0)));
static_assert(noexcept(rt::compound_discrete(1.0, 1.0, 1, 1.0)));
static_assert(noexcept(rt::compound_continuous(1.0, 1.0, 1.0)));
static_assert(noexcept(rt::roll_forward_cont(1.0, 1.0, 1.0)));
static_assert(noexcept(rt::roll_back_cont(1.0, 1.0, 1.0)));
static_assert(noexcept(rt::nominal_to_continuous(1.0, 1.0)));
static_assert(noexcept(rt::continuous_to_nominal(1.0, 1.0)));

// Each name is one plain function, passed by pointer as the bindings pass it: its address is
// taken with no type named, so an overload added later fails to compile here, at its name.
namespace address {
[[maybe_unused]] constexpr auto* market_cap = &eq::market_cap;
[[maybe_unused]] constexpr auto* ownership_fraction = &eq::ownership_fraction;
[[maybe_unused]] constexpr auto* return_simple = &eq::return_simple;
[[maybe_unused]] constexpr auto* index_price_weighted = &eq::index_price_weighted;
[[maybe_unused]] constexpr auto* index_price_weighted_n = &eq::index_price_weighted_n;
[[maybe_unused]] constexpr auto* index_cap_weighted = &eq::index_cap_weighted;
[[maybe_unused]] constexpr auto* index_cap_weighted_n = &eq::index_cap_weighted_n;
[[maybe_unused]] constexpr auto* index_value_line_geo = &eq::index_value_line_geo;
[[maybe_unused]] constexpr auto* index_value_line_geo_n = &eq::index_value_line_geo_n;
[[maybe_unused]] constexpr auto* index_value_line_arith = &eq::index_value_line_arith;
[[maybe_unused]] constexpr auto* index_value_line_arith_n = &eq::index_value_line_arith_n;
[[maybe_unused]] constexpr auto* profit_simple = &eq::profit_simple;
[[maybe_unused]] constexpr auto* profit_with_costs = &eq::profit_with_costs;
[[maybe_unused]] constexpr auto* ddm_single_period = &eq::ddm_single_period;
[[maybe_unused]] constexpr auto* ddm_multi_period = &eq::ddm_multi_period;
[[maybe_unused]] constexpr auto* ddm_multi_period_n = &eq::ddm_multi_period_n;
[[maybe_unused]] constexpr auto* ddm_infinite = &eq::ddm_infinite;
[[maybe_unused]] constexpr auto* ddm_infinite_n = &eq::ddm_infinite_n;
[[maybe_unused]] constexpr auto* cost_of_equity = &eq::cost_of_equity;
[[maybe_unused]] constexpr auto* ddm_gordon_growth = &eq::ddm_gordon_growth;
[[maybe_unused]] constexpr auto* payoff_call = &op::payoff_call;
[[maybe_unused]] constexpr auto* payoff_put = &op::payoff_put;
[[maybe_unused]] constexpr auto* payoff_asian_call = &op::payoff_asian_call;
[[maybe_unused]] constexpr auto* payoff_binomial_call = &op::payoff_binomial_call;
[[maybe_unused]] constexpr auto* hedge_ratio_binomial = &op::hedge_ratio_binomial;
[[maybe_unused]] constexpr auto* loan_binomial = &op::loan_binomial;
[[maybe_unused]] constexpr auto* price_binomial_one_period = &op::price_binomial_one_period;
[[maybe_unused]] constexpr auto* price_risk_neutral_one_period = &op::price_risk_neutral_one_period;
[[maybe_unused]] constexpr auto* check_put_call_parity = &op::check_put_call_parity;
[[maybe_unused]] constexpr auto* profit_call = &op::profit_call;
[[maybe_unused]] constexpr auto* forward_price_no_div = &fw::forward_price_no_div;
[[maybe_unused]] constexpr auto* forward_price_with_div = &fw::forward_price_with_div;
[[maybe_unused]] constexpr auto* forward_price_cont_yield = &fw::forward_price_cont_yield;
[[maybe_unused]] constexpr auto* compound_discrete = &rt::compound_discrete;
[[maybe_unused]] constexpr auto* compound_continuous = &rt::compound_continuous;
[[maybe_unused]] constexpr auto* roll_forward_cont = &rt::roll_forward_cont;
[[maybe_unused]] constexpr auto* roll_back_cont = &rt::roll_back_cont;
[[maybe_unused]] constexpr auto* nominal_to_continuous = &rt::nominal_to_continuous;
[[maybe_unused]] constexpr auto* continuous_to_nominal = &rt::continuous_to_nominal;
}  // namespace address

// Two decimal digits go to the minor and two to the patch number: 1.2.3 would be 1 * 10000 + 2 *
// 100 + 3 = 10203. While both stay below 100, comparing the numbers orders the versions.
static_assert(QUORVANT_VERSION == QUORVANT_VERSION_MAJOR * 10000 + QUORVANT_VERSION_MINOR * 100 +
                                      QUORVANT_VERSION_PATCH);
#ifdef QUORVANT_PACKAGE_VERSION
// The installed CMake package and the installed header name the same release.
static_assert(QUORVANT_VERSION == QUORVANT_PACKAGE_VERSION);
#endif

// Compares bytes rather than values: +0.0 and -0.0 differ, and a NaN matches a NaN of the same
// bits, which == would refuse.
bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

int failures = 0;

// Reports and returns instead of aborting, so later checks still run after a failure.
void expect(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what);
    ++failures;
  }
}

}  // namespace

int main() {
  expect(rejects_zero_shares(), "ownership_fraction(10, 0) throws std::invalid_argument");

  // Each form over the same values gives the bits of the std::vector form.
  const Doubles now{110.0, 0.1, 1e16, -3.5};
  const Doubles prev{100.0, 0.3, 7.0, 2.0, 5.0};
  const std::array<double, 4> now_array{110.0, 0.1, 1e16, -3.5};
  const double prev_c[] = {100.0, 0.3, 7.0, 2.0, 5.0};
  const double want_price = eq::index_price_weighted(now, 3.0);
  const double want_cap = eq::index_cap_weighted(100.0, now, prev, 0.5);
  const double want_geo = eq::index_value_line_geo(100.0, now, prev);
  const double want_arith = eq::index_value_line_arith(100.0, now, prev);
  const double want_multi = eq::ddm_multi_period(now, 120.0, 0.07);
  const double want_infinite = eq::ddm_infinite(now, 0.07);
  expect(same(want_price, eq::index_price_weighted_n(now_array.data(), now_array.size(), 3.0)),
         "index_price_weighted_n");
  expect(same(want_cap, eq::index_cap_weighted_n(100.0, now.data(), now.size(), prev_c, 5, 0.5)),
         "index_cap_weighted_n");
  expect(same(want_geo, eq::index_value_line_geo_n(100.0, now.data(), 4, prev_c, 5)),
         "index_value_line_geo_n");
  expect(same(want_arith, eq::index_value_line_arith_n(100.0, now.data(), 4, prev_c, 5)),
         "index_value_line_arith_n");
  expect(same(want_multi, eq::ddm_multi_period_n(now_array.data(), 4, 120.0, 0.07)),
         "ddm_multi_period_n");
  expect(same(want_infinite, eq::ddm_infinite_n(now_array.data(), 4, 0.07)), "ddm_infinite_n");
  expect(same(0.0 / 3.0, eq::index_price_weighted_n(nullptr, 0, 3.0)),
         "index_price_weighted_n(nullptr, 0, D)");
  try {
    static_cast<void>(eq::index_value_line_geo_n(100.0, now.data(), 4, prev_c, 3));
    expect(false, "a shorter prices_prev throws");
  } catch (const std::invalid_argument& err) {
    expect(
        std::strcmp(err.what(), "prices_prev has 3 elements, fewer than the 4 of prices_now") == 0,
        "the _n form names both lengths");
  }
#if __cplusplus >= 202002L
  // A C++20 caller hands a std::span to the _n form as s.data(), s.size().
  const std::span<const double> now_span(now_array);
  const std::span<const double> prev_span(prev_c);
  expect(same(want_price, eq::index_price_weighted_n(now_span.data(), now_span.size(), 3.0)),
         "index_price_weighted_n(span)");
  expect(same(want_cap, eq::index_cap_weighted_n(100.0, now_span.data(), now_span.size(),
                                                 prev_span.data(), prev_span.size(), 0.5)),
         "index_cap_weighted_n(span, span)");
  expect(same(want_geo, eq::index_value_line_geo_n(100.0, now_span.data(), now_span.size(),
                                                   prev_span.data(), prev_span.size())),
         "index_value_line_geo_n(span, span)");
  expect(same(want_arith, eq::index_value_line_arith_n(100.0, now_span.data(), now_span.size(),
                                                       prev.data(), prev.size())),
         "index_value_line_arith_n(span, vector)");
  expect(same(want_multi, eq::ddm_multi_period_n(now_span.data(), now_span.size(), 120.0, 0.07)),
         "ddm_multi_period_n(span)");
  expect(same(want_infinite, eq::ddm_infinite_n(now_span.data(), now_span.size(), 0.07)),
         "ddm_infinite_n(span)");
#endif
  // A braced list is a std::vector, under C++20 too.
  expect(same(eq::ddm_infinite({}, 0.07), 0.0), "ddm_infinite({}, r)");
  expect(same(eq::index_cap_weighted(100.0, {110.0, 220.0}, {100.0, 200.0}, 0.0),
              eq::index_cap_weighted(100.0, Doubles{110.0, 220.0}, Doubles{100.0, 200.0}, 0.0)),
         "index_cap_weighted with braced lists");

  expect(same(want_price, address::index_price_weighted(now, 3.0)) &&
             same(want_price, address::index_price_weighted_n(now.data(), 4, 3.0)),
         "calls through the addresses of both forms");

  const auto [up, down] = op::payoff_binomial_call(120.0, 80.0, 100.0);
  expect(up == 20.0 && down == 0.0, "payoff_binomial_call(120, 80, 100)");
  std::printf("quorvant %d.%d.%d: %s\n", QUORVANT_VERSION_MAJOR, QUORVANT_VERSION_MINOR,
              QUORVANT_VERSION_PATCH, failures == 0 ? "all as documented" : "FAILED");
  return failures == 0 ? 0 : 1;
}
