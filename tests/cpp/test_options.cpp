// Options group: payoffs that are a strict comparison (so NaN and signed zeros give +0.0), the
// one-period binomial model with its per-function compounding, and put-call parity tested right
// at the edge of its tolerance.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <ostream>
#include <utility>

#include "ieee.hpp"
#include "quorvant/options.hpp"

namespace {

namespace op = quorvant::options;
using quorvant::testing::CaseName;
using quorvant::testing::ExactCase;
using quorvant::testing::kInf;
using quorvant::testing::kNaN;
using quorvant::testing::QuietCase;
using quorvant::testing::RaisesNoFlag;
using quorvant::testing::SameDouble;
using quorvant::testing::Sink;

// One fixture serves every function whose expected results can be written as literals. Each row
// carries a callable and the double it must return, and the instantiation prefix (ProfitCall,
// HedgeRatioBinomial and so on) tells the groups apart, so a new group needs its own prefix.
class OptionsExact : public ::testing::TestWithParam<ExactCase> {};

// The stored call runs here, inside the test body, rather than while the table is built. A plain
// == would not do for the comparison: NaN is unequal to itself, and -0.0 equals 0.0.
TEST_P(OptionsExact, Bits) {
  const ExactCase& c = GetParam();
  EXPECT_TRUE(SameDouble(c.want, c.call()));
}

// The array is taken by reference so that N is deduced and std::end can find the end; a pointer to
// the first row would not compile. The result is signed, like the literal 0 it is later compared
// with.
template <class Case, std::size_t N, class Pred>
std::ptrdiff_t CountCases(const Case (&cases)[N], Pred pred) {
  return std::count_if(std::begin(cases), std::end(cases), pred);
}

// ---------------------------------------------------------------------------------------------
// Expiry payoffs

struct PayoffCase {
  // Kept to letters and digits and unique within the table, the form GoogleTest accepts for a
  // generated test name.
  const char* name;
  // The call column is also the expected value for the Asian payoff and for each state of the
  // binomial payoff, so changing it affects three functions.
  double ST, K, call, put;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as the struct. Without it a failing row would be printed as raw bytes instead of its
// name.
void PrintTo(const PayoffCase& c, std::ostream* os) { *os << c.name; }

// The signed-zero rows are where a max(ST - K, 0.0) would differ: -0.0 - 0.0 is -0.0, and
// std::max hands back its first argument when the two compare equal.
const PayoffCase kPayoffCases[] = {
    {"AtTheMoney", 100.0, 100.0, 0.0, 0.0},
    {"CallInTheMoney", 100.5, 100.0, 0.5, 0.0},
    {"PutInTheMoney", 90.0, 100.0, 0.0, 10.0},
    {"OneUlpInTheMoney", std::nextafter(100.0, 200.0), 100.0, 1.4210854715202004e-14, 0.0},
    {"NegativeStrike", 5.0, -5.0, 10.0, 0.0},
    {"NegativeZeroPrice", -0.0, 0.0, 0.0, 0.0},
    {"NegativeZeroStrike", 0.0, -0.0, 0.0, 0.0},
    {"NaNPrice", kNaN, 100.0, 0.0, 0.0},
    {"NaNStrike", 100.0, kNaN, 0.0, 0.0},
    {"BothNaN", kNaN, kNaN, 0.0, 0.0},
    {"InfinitePrice", kInf, 100.0, kInf, 0.0},
    {"NegativeInfinitePrice", -kInf, 100.0, 0.0, kInf},
    {"BothInfinite", kInf, kInf, 0.0, 0.0},
    {"OppositeInfinities", kInf, -kInf, kInf, 0.0},
};

// Every row runs through all the tests of this suite, so a new row needs both payoffs filled in,
// even if it was added for one of them.
class Payoffs : public ::testing::TestWithParam<PayoffCase> {};

TEST_P(Payoffs, Call) {
  const PayoffCase& c = GetParam();
  EXPECT_TRUE(SameDouble(c.call, op::payoff_call(c.ST, c.K)));
}

// The first argument goes in where the plain call takes its price, and the result is held to the
// same column. The two functions therefore have to agree on the NaN, infinite and signed-zero rows
// too.
TEST_P(Payoffs, AsianCallLikeCall) {
  const PayoffCase& c = GetParam();
  EXPECT_TRUE(SameDouble(c.call, op::payoff_asian_call(c.ST, c.K)));
}

// The put is the mirror comparison: a price of 90 against a strike of 100 gives 10. A NaN on
// either side gives 0.0 for the put as well as the call, because both strict comparisons are
// false.
TEST_P(Payoffs, Put) {
  const PayoffCase& c = GetParam();
  EXPECT_TRUE(SameDouble(c.put, op::payoff_put(c.ST, c.K)));
}

// Each price of the table in either state of the tree, paired with a second state at K + 20, so
// swapping or sharing the two states shows.
TEST_P(Payoffs, BinomialStatesAreIndependent) {
  const PayoffCase& c = GetParam();
  // Computed rather than written as 20, because the strike may be special. At K = 100 it is 120 -
  // 100 = 20, but at an infinite K the sum K + 20 equals K and the payoff is 0, and at a NaN
  // strike it is 0 too.
  const double other = op::payoff_call(c.K + 20.0, c.K);
  const std::pair<double, double> up = op::payoff_binomial_call(c.ST, c.K + 20.0, c.K);
  EXPECT_TRUE(SameDouble(c.call, up.first));
  EXPECT_TRUE(SameDouble(other, up.second));
  // The same two prices in the opposite positions, so the row's price is now the down state. An
  // implementation that fixes the order of its results by size would fail one of the two halves.
  const std::pair<double, double> down = op::payoff_binomial_call(c.K + 20.0, c.ST, c.K);
  EXPECT_TRUE(SameDouble(other, down.first));
  EXPECT_TRUE(SameDouble(c.call, down.second));
}

INSTANTIATE_TEST_SUITE_P(Listed, Payoffs, ::testing::ValuesIn(kPayoffCases), CaseName());

struct BinomialPayoffCase {
  const char* name;
  // Su and Sd are the inputs for the two states, and up and down are the payoffs wanted for them
  // in that same order.
  double Su, Sd, K, up, down;
};

void PrintTo(const BinomialPayoffCase& c, std::ostream* os) { *os << c.name; }

class PayoffBinomialCall : public ::testing::TestWithParam<BinomialPayoffCase> {};

// The position of an argument decides the position of its result, not its size. With states 80 and
// 120 and a strike of 100 the pair must be {0, 20}; sorting the states first would give {20, 0}.
TEST_P(PayoffBinomialCall, KeepsArgumentOrder) {
  const BinomialPayoffCase& c = GetParam();
  const std::pair<double, double> got = op::payoff_binomial_call(c.Su, c.Sd, c.K);
  EXPECT_TRUE(SameDouble(c.up, got.first));
  EXPECT_TRUE(SameDouble(c.down, got.second));
}

INSTANTIATE_TEST_SUITE_P(Listed, PayoffBinomialCall,
                         ::testing::Values(BinomialPayoffCase{"UpAboveDown", 120, 80, 100, 20, 0},
                                           BinomialPayoffCase{"UpBelowDown", 80, 120, 100, 0, 20},
                                           BinomialPayoffCase{"NaNStrike", 120, 80, kNaN, 0, 0},
                                           BinomialPayoffCase{"NegativeZeroStates", -0.0, -0.0, 0.0,
                                                              0.0, 0.0}),
                         CaseName());

// A NaN compared, or an out-of-the-money pair of infinities, raises no flag: the comparisons are
// quiet, and the operands of a payoff that is out of the money are never subtracted (inf - inf
// would raise FE_INVALID).
class OptionsQuiet : public ::testing::TestWithParam<QuietCase> {};

// Only the floating-point flags are judged here; the values these calls return are covered by the
// tables above and below.
TEST_P(OptionsQuiet, RaisesNoFlag) { EXPECT_TRUE(RaisesNoFlag(GetParam().call)); }

// In IEEE 754 arithmetic the ordinary < and > may raise FE_INVALID on a quiet NaN, while
// std::isless and std::isgreater do not, so these rows can tell the two apart.
// CallInfiniteInTheMoney does reach the subtraction, but inf - (-inf) is a valid infinity and
// raises nothing.
INSTANTIATE_TEST_SUITE_P(
    Listed, OptionsQuiet,
    ::testing::Values(
        QuietCase{"CallNaNPrice", [] { Sink(op::payoff_call(kNaN, 100.0)); }},
        QuietCase{"CallNaNStrike", [] { Sink(op::payoff_call(100.0, kNaN)); }},
        QuietCase{"CallInfinities", [] { Sink(op::payoff_call(kInf, kInf)); }},
        QuietCase{"CallInfiniteInTheMoney", [] { Sink(op::payoff_call(kInf, -kInf)); }},
        QuietCase{"PutNaNPrice", [] { Sink(op::payoff_put(kNaN, 100.0)); }},
        QuietCase{"PutNegativeInfinities", [] { Sink(op::payoff_put(-kInf, -kInf)); }},
        QuietCase{"AsianNaN", [] { Sink(op::payoff_asian_call(kNaN, kNaN)); }},
        QuietCase{"BinomialNaNStrike",
                  [] {
                    // Both states meet the NaN strike, one from an infinite price and one from a
                    // finite price, so both comparisons have to be quiet.
                    const std::pair<double, double> got = op::payoff_binomial_call(kInf, 1.0, kNaN);
                    Sink(got.first);
                    Sink(got.second);
                  }},
        QuietCase{"ParityNaNTolerance",
                  [] {
                    // Everything but the last two arguments is finite and exact: both sides are 1
                    // + 1 = 2 at r = 0. That leaves the NaN yield, which has to be recognised as
                    // absent, and the NaN tolerance in the final comparison as the possible
                    // sources of a flag.
                    Sink(op::check_put_call_parity(1.0, 1.0, 1.0, 1.0, 0.0, 1.0, 0.0, kNaN, kNaN));
                  }}),
    CaseName());

// ---------------------------------------------------------------------------------------------
// Holding profit of a call

struct ProfitCallCase {
  const char* name;
  double ST, K, premium, r, tau;
};

void PrintTo(const ProfitCallCase& c, std::ostream* os) { *os << c.name; }

// Rows here are checked against a calculation made in the test; cases with a result that can be
// stated outright belong to the ProfitCall group of OptionsExact.
class ProfitCall : public ::testing::TestWithParam<ProfitCallCase> {};

// The premium grows to expiry: e^(r * tau) * premium, not discounted.
TEST_P(ProfitCall, MatchesModel) {
  const ProfitCallCase& c = GetParam();
  // Uses the same strict comparison as the payoff tests, so at or below the strike the payoff is
  // 0.0 and the profit is just the negated carry.
  const double payoff = c.ST > c.K ? c.ST - c.K : 0.0;
  const double x = c.r * c.tau;
  const double growth = std::exp(x);
  // Product first, subtraction second, each with its own rounding. Folded into one expression,
  // payoff - growth * premium could be contracted to a fused operation with a single rounding and
  // land on another double. For InTheMoney the carry is about 5.256, leaving a profit of about
  // 4.744.
  const double carry = growth * c.premium;
  const double want = payoff - carry;
  EXPECT_TRUE(SameDouble(want, op::profit_call(c.ST, c.K, c.premium, c.r, c.tau)));
}

INSTANTIATE_TEST_SUITE_P(Model, ProfitCall,
                         ::testing::Values(ProfitCallCase{"InTheMoney", 110, 100, 5, 0.05, 1},
                                           ProfitCallCase{"OutOfTheMoney", 95, 100, 2, 0.04, 2},
                                           ProfitCallCase{"HalfYear", 130, 100, 7.5, 0.03, 0.5},
                                           ProfitCallCase{"NegativeRate", 120, 100, 4, -0.01, 3}),
                         CaseName());

// Most rows follow from a payoff of 10 or 0 and a growth of exactly 1. At the extremes exp(800) is
// infinite, so the profit is 10 - inf = -inf, but with a zero premium inf * 0 makes it NaN.
// exp(-800) underflows to 0, the carry vanishes and the whole payoff of 10 remains.
INSTANTIATE_TEST_SUITE_P(
    ProfitCall, OptionsExact,
    ::testing::Values(
        ExactCase{"ZeroRate", [] { return op::profit_call(110.0, 100.0, 5.0, 0.0, 1.0); }, 5.0},
        ExactCase{"ZeroRateLoss", [] { return op::profit_call(90.0, 100.0, 5.0, 0.0, 1.0); }, -5.0},
        ExactCase{"ZeroTauFaceValue", [] { return op::profit_call(110.0, 100.0, 5.0, 0.05, 0.0); },
                  5.0},
        ExactCase{"ZeroPremiumIsPayoff",
                  [] { return op::profit_call(110.0, 100.0, 0.0, 0.05, 1.0); }, 10.0},
        ExactCase{"ZeroPremiumOutOfTheMoney",
                  [] { return op::profit_call(90.0, 100.0, 0.0, 0.05, 1.0); }, 0.0},
        // The payoff swallows a NaN price; the carry does not swallow anything.
        ExactCase{"NaNPriceLosesPremium",
                  [] { return op::profit_call(kNaN, 100.0, 5.0, 0.0, 1.0); }, -5.0},
        ExactCase{"NaNPremium", [] { return op::profit_call(90.0, 100.0, kNaN, 0.0, 1.0); }, kNaN},
        ExactCase{"NaNRate", [] { return op::profit_call(90.0, 100.0, 5.0, kNaN, 1.0); }, kNaN},
        ExactCase{"NaNTau", [] { return op::profit_call(90.0, 100.0, 5.0, 0.0, kNaN); }, kNaN},
        ExactCase{"ExpOverflow", [] { return op::profit_call(110.0, 100.0, 5.0, 800.0, 1.0); },
                  -kInf},
        ExactCase{"ExpOverflowZeroPremium",
                  [] { return op::profit_call(110.0, 100.0, 0.0, 800.0, 1.0); }, kNaN},
        ExactCase{"ExpUnderflow", [] { return op::profit_call(110.0, 100.0, 5.0, -800.0, 1.0); },
                  10.0}),
    CaseName());

// ---------------------------------------------------------------------------------------------
// One-period binomial model

INSTANTIATE_TEST_SUITE_P(
    HedgeRatioBinomial, OptionsExact,
    ::testing::Values(
        ExactCase{"Tree", [] { return op::hedge_ratio_binomial(25.0, 0.0, 125.0, 75.0); }, 0.5},
        ExactCase{"ReversedTree", [] { return op::hedge_ratio_binomial(0.0, 25.0, 75.0, 125.0); },
                  0.5},
        // Both differences rounded first; Cu / ds - Cd / ds would give exactly 1.
        ExactCase{"DifferencesFirst", [] { return op::hedge_ratio_binomial(0.3, 0.1, 0.7, 0.5); },
                  1.0000000000000002},
        ExactCase{"EqualStates", [] { return op::hedge_ratio_binomial(25.0, 0.0, 100.0, 100.0); },
                  kInf},
        ExactCase{"EqualStatesFallingValue",
                  [] { return op::hedge_ratio_binomial(0.0, 25.0, 100.0, 100.0); }, -kInf},
        ExactCase{"EqualStatesEqualValues",
                  [] { return op::hedge_ratio_binomial(25.0, 25.0, 100.0, 100.0); }, kNaN}),
    CaseName());

// One period at the simple rate, whatever the horizon: there is no tau to pass.
INSTANTIATE_TEST_SUITE_P(
    LoanBinomial, OptionsExact,
    ::testing::Values(
        ExactCase{"Tree", [] { return op::loan_binomial(25.0, 0.0, 125.0, 75.0, 0.25); }, 30.0},
        ExactCase{"ZeroRate", [] { return op::loan_binomial(25.0, 0.0, 125.0, 75.0, 0.0); }, 37.5},
        // A division by 1.25; multiplying by its reciprocal 0.8 would give 51.428571428571438.
        ExactCase{"DividedByGrowth", [] { return op::loan_binomial(25.0, 0.0, 125.0, 90.0, 0.25); },
                  51.428571428571431},
        ExactCase{"RateMinusOne", [] { return op::loan_binomial(25.0, 0.0, 125.0, 75.0, -1.0); },
                  kInf},
        ExactCase{"RateMinusOneNegativeLoan",
                  [] { return op::loan_binomial(0.0, 25.0, 125.0, 75.0, -1.0); }, -kInf},
        ExactCase{"EqualStates", [] { return op::loan_binomial(25.0, 0.0, 100.0, 100.0, 0.05); },
                  kInf},
        ExactCase{"NaNRate", [] { return op::loan_binomial(25.0, 0.0, 125.0, 75.0, kNaN); }, kNaN}),
    CaseName());

// The loan is grown by (1 + r)^tau; discounting would give 26.0 for the first case.
INSTANTIATE_TEST_SUITE_P(
    PriceBinomialOnePeriod, OptionsExact,
    ::testing::Values(
        ExactCase{"OneYear", [] { return op::price_binomial_one_period(100, 0.5, 30, 0.25, 1); },
                  12.5},
        ExactCase{"TwoYears", [] { return op::price_binomial_one_period(100, 0.5, 30, 0.25, 2); },
                  3.125},
        ExactCase{"ZeroTau", [] { return op::price_binomial_one_period(100, 0.5, 30, 0.25, 0); },
                  20.0},
        // pow(x, 0) is 1 even for a NaN or zero base, and pow(+0, 1) is +0.
        ExactCase{"ZeroTauNaNRate",
                  [] { return op::price_binomial_one_period(100, 0.5, 30, kNaN, 0); }, 20.0},
        ExactCase{"RateMinusOne", [] { return op::price_binomial_one_period(100, 0.5, 30, -1, 1); },
                  50.0},
        ExactCase{"RateMinusOneNegativeTau",
                  [] { return op::price_binomial_one_period(100, 0.5, 30, -1, -1); }, -kInf},
        ExactCase{"NegativeBaseFractionalTau",
                  [] { return op::price_binomial_one_period(100, 0.5, 30, -2, 0.5); }, kNaN}),
    CaseName());

struct ReplicationCase {
  const char* name;
  // Delta is multiplied by S0, and B_hat is the amount grown by (1 + r)^tau before it is
  // subtracted.
  double S0, Delta, B_hat, r, tau;
};

void PrintTo(const ReplicationCase& c, std::ostream* os) { *os << c.name; }

class PriceBinomialOnePeriod : public ::testing::TestWithParam<ReplicationCase> {};

// The order is stock position, growth factor, loan, difference. For OneYear that is 100 * 0.5 =
// 50, then 1.05 * 30 = 31.5, giving about 18.5. The literal rows in OptionsExact use values such
// as 1.25 that are exact in binary; these rows make the roundings matter.
TEST_P(PriceBinomialOnePeriod, MatchesModel) {
  const ReplicationCase& c = GetParam();
  const double a = c.S0 * c.Delta;
  const double base = c.r + 1.0;
  // One pow serves whole, fractional and negative tau alike. A tau of -1 at r = 0.1 divides the
  // loan by 1.1, so 25 becomes about 22.73.
  const double f = std::pow(base, c.tau);
  const double loan = f * c.B_hat;
  const double want = a - loan;
  EXPECT_TRUE(SameDouble(want, op::price_binomial_one_period(c.S0, c.Delta, c.B_hat, c.r, c.tau)));
}

INSTANTIATE_TEST_SUITE_P(Model, PriceBinomialOnePeriod,
                         ::testing::Values(ReplicationCase{"OneYear", 100, 0.5, 30, 0.05, 1},
                                           ReplicationCase{"HalfYear", 100, 0.6, 40, 0.03, 0.5},
                                           ReplicationCase{"NegativeTauDiscounts", 80, 0.4, 25, 0.1,
                                                           -1},
                                           ReplicationCase{"ManyYears", 100, 0.7, 55, 0.07, 7.25}),
                         CaseName());

// The NaN rows come from three different steps. An infinite tau makes the exponent 0 * inf. Equal
// states make the spread 0, so p is infinite and (1 - p) * Cd is an infinity times 0. A zero spot
// makes both state ratios infinite, and their difference is NaN.
INSTANTIATE_TEST_SUITE_P(
    PriceRiskNeutralOnePeriod, OptionsExact,
    ::testing::Values(
        // u = 1.25, d = 0.75, p = 0.5 and no discounting at r = 0, for any finite tau.
        ExactCase{"ZeroRate",
                  [] { return op::price_risk_neutral_one_period(100, 125, 75, 25, 0, 0, 1); },
                  12.5},
        ExactCase{"ZeroRateZeroTau",
                  [] { return op::price_risk_neutral_one_period(100, 125, 75, 25, 0, 0, 0); },
                  12.5},
        ExactCase{"ZeroRateNegativeTau",
                  [] { return op::price_risk_neutral_one_period(100, 125, 75, 25, 0, 0, -3); },
                  12.5},
        ExactCase{"ZeroRateHugeTau",
                  [] { return op::price_risk_neutral_one_period(100, 125, 75, 25, 0, 0, 1e300); },
                  12.5},
        ExactCase{"ZeroRateInfiniteTau",
                  [] { return op::price_risk_neutral_one_period(100, 125, 75, 25, 0, 0, kInf); },
                  kNaN},
        ExactCase{"EqualStates",
                  [] { return op::price_risk_neutral_one_period(100, 100, 100, 25, 0, 0.05, 1); },
                  kNaN},
        ExactCase{"ZeroSpot",
                  [] { return op::price_risk_neutral_one_period(0, 125, 75, 25, 0, 0.05, 1); },
                  kNaN}),
    CaseName());

struct RiskNeutralCase {
  const char* name;
  // The spot and its two later states, the option values in those states, then the rate and
  // horizon. The order matches the arguments of price_risk_neutral_one_period, and the rows below
  // are filled by position.
  double S0, Su, Sd, Cu, Cd, r, tau;
};

void PrintTo(const RiskNeutralCase& c, std::ostream* os) { *os << c.name; }

// Reference calculation that fixes the order of every rounding. OneYear gives d = 0.8, u = 1.2 and
// g of about 1.0513, so p is about 0.628; the weighted value is about 15.54 and the discounted
// price about 14.78. The OptionsOrderInputs tests compare their rearranged formulas with this
// function, so an edit here changes what they prove.
double RiskNeutralModel(const RiskNeutralCase& c) {
  const double d = c.Sd / c.S0;
  const double x = c.r * c.tau;
  const double g = std::exp(x);
  const double u = c.Su / c.S0;
  const double up = g - d;
  const double spread = u - d;
  // No clamping to [0, 1]. ProbabilityAboveOne gives about 0.055 / 0.05 = 1.10, so q is negative,
  // and ProbabilityBelowZero gives about -0.09 / 0.2 = -0.45.
  const double p = up / spread;
  const double n = -c.r;
  const double y = n * c.tau;
  // A second exponential, of the negated exponent, and not 1 / g: the reciprocal would add a
  // rounding of its own and can differ in the last bit.
  const double disc = std::exp(y);
  const double q = 1.0 - p;
  const double down = q * c.Cd;
  const double upper = p * c.Cu;
  // Two separately rounded products are added. The algebraically equal Cd + p * (Cu - Cd) rounds
  // at other places.
  const double expected = down + upper;
  return disc * expected;
}

// The last two trees admit arbitrage (p above 1, p below 0): p is used as it comes.
const RiskNeutralCase kRiskNeutralCases[] = {
    {"OneYear", 100, 120, 80, 20, 8, 0.05, 1},
    {"HalfYear", 100, 120, 80, 20, 8, 0.03, 0.5},
    {"Quarter", 100, 120, 80, 20, 8, 0.07, 0.25},
    {"NarrowTree", 100, 120, 90, 20, 9, 0.03, 0.25},
    {"UnevenSpot", 80, 96, 64, 16, 0.5, 0.05, 1},
    {"UnevenSpotNarrow", 110, 132, 99, 22, 0.5, 0.05, 1},
    {"ProbabilityAboveOne", 100, 110, 105, 10, 5, 0.1, 1},
    {"ProbabilityBelowZero", 100, 130, 110, 30, 10, 0.01, 1},
};

class PriceRiskNeutralOnePeriod : public ::testing::TestWithParam<RiskNeutralCase> {};

// Demands the same double, not a close one, so a rearranged formula fails even when it is just as
// accurate.
TEST_P(PriceRiskNeutralOnePeriod, MatchesModel) {
  const RiskNeutralCase& c = GetParam();
  EXPECT_TRUE(SameDouble(RiskNeutralModel(c), op::price_risk_neutral_one_period(
                                                  c.S0, c.Su, c.Sd, c.Cu, c.Cd, c.r, c.tau)));
}

INSTANTIATE_TEST_SUITE_P(Model, PriceRiskNeutralOnePeriod, ::testing::ValuesIn(kRiskNeutralCases),
                         CaseName());

// ---------------------------------------------------------------------------------------------
// Put-call parity

struct ParityCase {
  const char* name;
  // A NaN q means that no yield is given, and only then does D take part. Once q is a number, D is
  // ignored, even a NaN one.
  double C, P, S, K, r, tau, D, q, tol;
  bool want;
};

void PrintTo(const ParityCase& c, std::ostream* os) { *os << c.name; }

class CheckPutCallParity : public ::testing::TestWithParam<ParityCase> {};

TEST_P(CheckPutCallParity, Listed) {
  const ParityCase& c = GetParam();
  EXPECT_EQ(c.want, op::check_put_call_parity(c.C, c.P, c.S, c.K, c.r, c.tau, c.D, c.q, c.tol));
}

// Base case: 115 on both sides at r = 0, with no dividend, no yield and a 1e-8 tolerance.
constexpr double kTol = 1e-8;

// GapEqualToTolerance has 115 against 116, and 1 > 1 is false. The NaN-yield rows put a gap of 5
// under a tolerance of 5.5, so they pass only if the NaN never reaches the arithmetic. In
// YieldEqualToRate the stock growth is e^0 = 1, leaving 100 on both sides. An infinite gap fails
// even an infinite tolerance, since inf > inf is false.
INSTANTIATE_TEST_SUITE_P(
    Listed, CheckPutCallParity,
    ::testing::Values(
        ParityCase{"Holds", 10, 15, 100, 105, 0, 1, 0, kNaN, kTol, true},
        ParityCase{"DividendJoinsCallSide", 10, 15, 100, 105, 0, 1, 5, kNaN, kTol, false},
        ParityCase{"DividendIgnoredOnceYieldGiven", 10, 15, 100, 105, 0, 1, 5, 0, kTol, true},
        ParityCase{"ZeroToleranceIsStrict", 10, 15, 100, 105, 0, 1, 0, kNaN, 0, false},
        ParityCase{"GapEqualToTolerance", 10, 15, 100, 105, 0, 1, 1, kNaN, 1, false},
        ParityCase{"GapBelowTolerance", 10, 15, 100, 105, 0, 1, 1, kNaN, 1.5, true},
        // Any NaN marks the yield as absent, whatever its sign or payload.
        ParityCase{"NegativeNaNYield", 10, 15, 100, 105, 0, 1, 5, -kNaN, 5.5, true},
        ParityCase{"PayloadNaNYield", 10, 15, 100, 105, 0, 1, 5, std::nan("7"), 5.5, true},
        ParityCase{"YieldEqualToRate", 100, 0, 100, 0, 0.05, 1, 0, 0.05, kTol, true},
        ParityCase{"NaNCall", kNaN, 15, 100, 105, 0, 1, 0, kNaN, kTol, false},
        ParityCase{"NaNPut", 10, kNaN, 100, 105, 0, 1, 0, kNaN, kTol, false},
        ParityCase{"NaNSpot", 10, 15, kNaN, 105, 0, 1, 0, kNaN, kTol, false},
        ParityCase{"NaNStrike", 10, 15, 100, kNaN, 0, 1, 0, kNaN, kTol, false},
        ParityCase{"NaNRate", 10, 15, 100, 105, kNaN, 1, 0, kNaN, kTol, false},
        ParityCase{"NaNTau", 10, 15, 100, 105, 0, kNaN, 0, kNaN, kTol, false},
        ParityCase{"NaNDividendWithoutYield", 10, 15, 100, 105, 0, 1, kNaN, kNaN, kTol, false},
        ParityCase{"NaNDividendWithYield", 10, 15, 100, 105, 0, 1, kNaN, 0, kTol, true},
        ParityCase{"NaNTolerance", 10, 15, 100, 105, 0, 1, 0, kNaN, kNaN, false},
        ParityCase{"InfiniteTolerance", 10, 15, 100, 105, 0, 1, 1e6, kNaN, kInf, true},
        ParityCase{"InfiniteGapInfiniteTolerance", 10, 15, kInf, 105, 0, 1, 0, kNaN, kInf, false},
        ParityCase{"ExpOverflowIsInfiniteGap", 10, 15, 100, 105, -800, 1, 0, kNaN, 1e300, false}),
    CaseName());

// Has no tolerance or expected answer, because the test derives both from the gap that the model
// computes.
struct ParityGapCase {
  const char* name;
  double C, P, S, K, r, tau, D, q;
};

void PrintTo(const ParityGapCase& c, std::ostream* os) { *os << c.name; }

// |lhs - rhs| with Kd = e^(-r * tau) * K; without a yield the dividend joins the call first.
double ParityGapModel(const ParityGapCase& c) {
  const double n = -c.r;
  const double x = n * c.tau;
  const double disc = std::exp(x);
  // Discounted on its own and rounded before anything is added to it; both branches share this
  // value.
  const double Kd = disc * c.K;
  double lhs = 0.0;
  double rhs = 0.0;
  // isnan is the only way to detect the missing yield here, as q == NaN would be false for every
  // q.
  if (std::isnan(c.q)) {
    lhs = c.S + c.P;
    // For DividendOneYear the call side is 10.1 + 1.3 = 11.4 and Kd is about 100.07, so the right
    // side is about 111.47 against 104.4 on the left, a gap of about 7.07.
    const double call_side = c.C + c.D;
    rhs = Kd + call_side;
  } else {
    // The rates are subtracted before the multiplication by tau, so the stock needs one
    // exponential. YieldThreeYears gives (0.02 - 0.1) * 3 = -0.24, and the stock shrinks to about
    // 78.66.
    const double spread = c.q - c.r;
    const double y = spread * c.tau;
    const double growth = std::exp(y);
    const double stock = c.S * growth;
    lhs = stock + c.P;
    rhs = Kd + c.C;
  }
  const double gap = lhs - rhs;
  // The left side may be the smaller one, as in DividendOneYear. Without the absolute value a
  // negative difference would lie below any positive tolerance and pass.
  return std::fabs(gap);
}

// Any finite gap will do: rounding either side differently moves the gap off the tolerance by
// at least one of its own units in the last place.
const ParityGapCase kParityGapCases[] = {
    {"DividendOneYear", 10.1, 4.4, 100.0, 105.2, 0.05, 1.0, 1.3, kNaN},
    {"DividendThreeQuarters", 10.1, 5.2, 100.0, 105.2, 0.03, 0.75, 1.3, kNaN},
    {"DividendLowStrike", 10.1, 3.0, 100.0, 95.5, 0.05, 1.0, 2.1, kNaN},
    {"YieldThreeYears", 12.3, 6.1, 100.0, 103.5, 0.1, 3.0, 0.0, 0.02},
    {"YieldTenYears", 12.3, 6.1, 100.0, 103.5, 0.1, 10.0, 0.0, 0.03},
    {"YieldSevenYears", 12.3, 6.1, 100.0, 103.5, 0.05, 7.0, 0.0, 0.03},
    {"YieldWithIgnoredDividend", 12.3, 6.1, 100.0, 103.5, 0.05, 5.5, 2.5, 0.02},
};

class ParityTolerance : public ::testing::TestWithParam<ParityGapCase> {};

// The test is tol > |lhs - rhs|: false at the model's gap, true one ulp above it.
TEST_P(ParityTolerance, EdgeSitsOnModelGap) {
  const ParityGapCase& c = GetParam();
  const double gap = ParityGapModel(c);
  // Stepping towards infinity gives the next larger double. The gap has to be finite for this: at
  // infinity there is no step, and the second expectation could not hold.
  const double above = std::nextafter(gap, kInf);
  // Together the two expectations pin the gap to one double. A false result here means the
  // computed gap is at least the model's, and a true one on the next line means it is below the
  // following double, so only equality satisfies both.
  EXPECT_FALSE(op::check_put_call_parity(c.C, c.P, c.S, c.K, c.r, c.tau, c.D, c.q, gap));
  EXPECT_TRUE(op::check_put_call_parity(c.C, c.P, c.S, c.K, c.r, c.tau, c.D, c.q, above));
}

INSTANTIATE_TEST_SUITE_P(Model, ParityTolerance, ::testing::ValuesIn(kParityGapCases), CaseName());

// ---------------------------------------------------------------------------------------------
// The model tables above only catch a wrong evaluation order if some case lands on a different
// double under it. The inputs were picked where they do with glibc; these keep that true on
// whichever libm runs the suite, instead of letting a table silently lose its teeth.

TEST(OptionsOrderInputs, RiskNeutralSpreadIsNotOneQuotient) {
  const auto differs = [](const RiskNeutralCase& c) -> bool {
    const double d = c.Sd / c.S0;
    const double g = std::exp(c.r * c.tau);
    // The variant subtracts the prices first and divides once, where the model divides each price
    // by S0 and then subtracts. The two are equal in exact arithmetic but round differently.
    const double p = (g - d) / ((c.Su - c.Sd) / c.S0);
    const double alt = std::exp(-c.r * c.tau) * ((1.0 - p) * c.Cd + p * c.Cu);
    return !SameDouble(alt, RiskNeutralModel(c));
  };
  // One differing row is enough. If none is left on some platform, the fix is to add or change
  // inputs in the table, since the model itself has not been shown wrong.
  EXPECT_GT(CountCases(kRiskNeutralCases, differs), 0);
}

TEST(OptionsOrderInputs, RiskNeutralDiscountIsNotAReciprocal) {
  const auto differs = [](const RiskNeutralCase& c) -> bool {
    const double d = c.Sd / c.S0;
    const double g = std::exp(c.r * c.tau);
    const double u = c.Su / c.S0;
    const double p = (g - d) / (u - d);
    const double expected = (1.0 - p) * c.Cd + p * c.Cu;
    // Both shortcuts, dividing by g and multiplying by its rounded reciprocal, must miss the model
    // on the same row, so that a single row rules out either one.
    return !SameDouble(expected / g, RiskNeutralModel(c)) &&
           !SameDouble((1.0 / g) * expected, RiskNeutralModel(c));
  };
  EXPECT_GT(CountCases(kRiskNeutralCases, differs), 0);
}

TEST(OptionsOrderInputs, ParityDividendJoinsCallBeforeStrike) {
  const auto differs = [](const ParityGapCase& c) -> bool {
    // Rows with a yield never use D, so they say nothing about where it is added and must not
    // count.
    if (!std::isnan(c.q)) {
      return false;
    }
    const double Kd = std::exp(-c.r * c.tau) * c.K;
    // Adds the call to Kd first and the dividend afterwards, while the model adds the dividend to
    // the call and then Kd. Floating-point addition is not associative, so the last bits may
    // differ.
    const double alt = std::fabs((c.S + c.P) - ((Kd + c.C) + c.D));
    return !SameDouble(alt, ParityGapModel(c));
  };
  EXPECT_GT(CountCases(kParityGapCases, differs), 0);
}

TEST(OptionsOrderInputs, ParityYieldExponentIsOneProduct) {
  const auto differs = [](const ParityGapCase& c) -> bool {
    // Without a yield there is no combined exponent to split, and a NaN q would make the variant
    // NaN, which would count as a difference and let the test pass for nothing.
    if (std::isnan(c.q)) {
      return false;
    }
    const double Kd = std::exp(-c.r * c.tau) * c.K;
    // Two products and a subtraction, three roundings in place of the model's two. The exponential
    // carries the changed exponent into the stock term and from there into the gap.
    const double split = c.q * c.tau - c.r * c.tau;
    const double alt = std::fabs((c.S * std::exp(split) + c.P) - (Kd + c.C));
    return !SameDouble(alt, ParityGapModel(c));
  };
  EXPECT_GT(CountCases(kParityGapCases, differs), 0);
}

}  // namespace
