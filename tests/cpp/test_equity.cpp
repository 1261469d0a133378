// Equity group: the input checks and their exact messages, signed zeros and non-finite
// values through the indexes and discount models, and the evaluation order that fixes the last
// bit of every result.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <limits>
#include <ostream>
#include <vector>

#include "ieee.hpp"
#include "quorvant/equity.hpp"

namespace {

namespace eq = quorvant::equity;
using quorvant::testing::CaseName;
using quorvant::testing::ExactCase;
using quorvant::testing::kInf;
using quorvant::testing::kNaN;
using quorvant::testing::QuietCase;
using quorvant::testing::RaisesNoFlag;
using quorvant::testing::SameDouble;
using quorvant::testing::Sink;
using quorvant::testing::ThrowsInvalid;

using Doubles = std::vector<double>;

// Table-driven tests: rows of inputs go through parameterized suites that compare results bit by
// bit, or exception messages character by character. Where a result is known without computing it,
// the row carries it; where it passes through exp or a rounded pow, a small model in the test
// repeats the steps in the expected order and supplies it on the libm in use. Models and library
// must therefore share that libm and change their order together. The closing tests confirm that
// the model inputs can still tell one order of evaluation from another.
constexpr double kSubnormal = std::numeric_limits<double>::denorm_min();

// Shared by several functions: each instantiation below adds its rows under its own prefix, so a
// new exact case needs a row and no new test body.
class EquityExact : public ::testing::TestWithParam<ExactCase> {};

// The call is stored in the row as a function and runs here, inside the test, so an unexpected
// exception is charged to the named case.
TEST_P(EquityExact, Bits) {
  const ExactCase& c = GetParam();
  EXPECT_TRUE(SameDouble(c.want, c.call()));
}

// One row for a call that must be refused. The call returns nothing, so the rows hand the result
// to Sink, which also uses up the nodiscard value.
struct RejectCase {
  // Becomes the last part of the test name through CaseName, so it has to be unique within its
  // instantiation and made of letters, digits or underscores.
  const char* name;
  std::function<void()> call;
  // Compared as a whole with what(), so rewording a message in the library means changing its rows
  // here too.
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. Without it a failure would print the raw bytes of the struct.
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class EquityRejects : public ::testing::TestWithParam<RejectCase> {};

// Fails in two ways that read differently: nothing of the expected type was thrown, or the message
// was another one. An exception of an unrelated type is not caught by the helper and fails the
// test by itself.
TEST_P(EquityRejects, ThrowsInvalidArgument) {
  const RejectCase& c = GetParam();
  EXPECT_TRUE(ThrowsInvalid(c.call, c.message));
}

// ---------------------------------------------------------------------------------------------
// Capitalization, ownership and simple return

// No check at all here: a zero count is a valid capitalization, including its sign.
INSTANTIATE_TEST_SUITE_P(
    MarketCap, EquityExact,
    ::testing::Values(
        ExactCase{"Product", [] { return eq::market_cap(1.5e6, 42.25); }, 63375000.0},
        ExactCase{"ZeroSharesNegativePrice", [] { return eq::market_cap(0.0, -50.0); }, -0.0},
        ExactCase{"NegativeShares", [] { return eq::market_cap(-5.0, 3.0); }, -15.0},
        ExactCase{"ZeroSharesInfinitePrice", [] { return eq::market_cap(0.0, kInf); }, kNaN}),
    CaseName());

// The bound is shares <= 0, so both zeros and the negative value closest to zero are refused.
// Dividing instead would give plausible-looking infinities: 10.0 / 0.0 is +inf and 10.0 / -0.0 is
// -inf.
INSTANTIATE_TEST_SUITE_P(
    OwnershipFraction, EquityRejects,
    ::testing::Values(
        RejectCase{"Zero", [] { Sink(eq::ownership_fraction(10.0, 0.0)); },
                   "shares_outstanding must be > 0"},
        RejectCase{"NegativeZero", [] { Sink(eq::ownership_fraction(10.0, -0.0)); },
                   "shares_outstanding must be > 0"},
        RejectCase{"Negative", [] { Sink(eq::ownership_fraction(10.0, -5.0)); },
                   "shares_outstanding must be > 0"},
        RejectCase{"NegativeSubnormal", [] { Sink(eq::ownership_fraction(10.0, -kSubnormal)); },
                   "shares_outstanding must be > 0"},
        RejectCase{"NegativeInfinity", [] { Sink(eq::ownership_fraction(10.0, -kInf)); },
                   "shares_outstanding must be > 0"},
        // The check runs before the division, so a NaN numerator cannot slip past it.
        RejectCase{"NaNOwnedZeroOutstanding", [] { Sink(eq::ownership_fraction(kNaN, 0.0)); },
                   "shares_outstanding must be > 0"}),
    CaseName());

// The other side of the same bound: whatever does not compare <= 0 goes on to the division. 10 /
// inf is 0, 10 over the smallest subnormal overflows to +inf, and -0.0 / 40 keeps its minus sign.
// The prefix repeats that of the rejections, which is allowed because the suite differs.
INSTANTIATE_TEST_SUITE_P(
    OwnershipFraction, EquityExact,
    ::testing::Values(
        ExactCase{"Fraction", [] { return eq::ownership_fraction(25.0, 100.0); }, 0.25},
        ExactCase{"NaNOutstandingPasses", [] { return eq::ownership_fraction(10.0, kNaN); }, kNaN},
        ExactCase{"InfiniteOutstandingPasses", [] { return eq::ownership_fraction(10.0, kInf); },
                  0.0},
        ExactCase{"SubnormalOutstandingPasses",
                  [] { return eq::ownership_fraction(10.0, kSubnormal); }, kInf},
        ExactCase{"NegativeZeroOwned", [] { return eq::ownership_fraction(-0.0, 40.0); }, -0.0}),
    CaseName());

// The checks compare quietly: a NaN passes them (as it does <= and >=) without raising FE_INVALID.
class EquityQuiet : public ::testing::TestWithParam<QuietCase> {};

// Arithmetic on a quiet NaN raises no flag, so a flag found here would come from the comparison in
// the check and not from the formula after it.
TEST_P(EquityQuiet, RaisesNoFlag) { EXPECT_TRUE(RaisesNoFlag(GetParam().call)); }

// Ordinary < and <= signal FE_INVALID on a NaN, even a quiet one. ddm_gordon_growth compares two
// arguments, so each gets a NaN in turn.
INSTANTIATE_TEST_SUITE_P(
    Checks, EquityQuiet,
    ::testing::Values(
        QuietCase{"OwnershipNaNOutstanding", [] { Sink(eq::ownership_fraction(10.0, kNaN)); }},
        QuietCase{"GordonNaNRate", [] { Sink(eq::ddm_gordon_growth(1.0, kNaN, 0.02)); }},
        QuietCase{"GordonNaNGrowth", [] { Sink(eq::ddm_gordon_growth(1.0, 0.05, kNaN)); }}),
    CaseName());

// Both zeros compare equal to 0.0, so one test for zero refuses them; negative prices are allowed.
// The NaN and infinite numerators show that the check does not depend on the other argument.
INSTANTIATE_TEST_SUITE_P(
    ReturnSimple, EquityRejects,
    ::testing::Values(RejectCase{"Zero", [] { Sink(eq::return_simple(110.0, 0.0)); },
                                 "Previous price must be nonzero"},
                      RejectCase{"NegativeZero", [] { Sink(eq::return_simple(110.0, -0.0)); },
                                 "Previous price must be nonzero"},
                      RejectCase{"NaNPriceZeroPrevious", [] { Sink(eq::return_simple(kNaN, 0.0)); },
                                 "Previous price must be nonzero"},
                      RejectCase{"InfinitePriceNegativeZeroPrevious",
                                 [] { Sink(eq::return_simple(kInf, -0.0)); },
                                 "Previous price must be nonzero"}),
    CaseName());

// (Pt - Pt_prev) / Pt_prev would give 0.1 and 1.9999999999999998 for the first two.
INSTANTIATE_TEST_SUITE_P(
    ReturnSimple, EquityExact,
    ::testing::Values(
        ExactCase{"QuotientFirst", [] { return eq::return_simple(110.0, 100.0); },
                  0.10000000000000009},
        ExactCase{"QuotientFirstTripling", [] { return eq::return_simple(0.3, 0.1); },
                  1.9999999999999996},
        ExactCase{"ZeroPrice", [] { return eq::return_simple(0.0, 5.0); }, -1.0},
        ExactCase{"NegativePrevious", [] { return eq::return_simple(110.0, -100.0); },
                  -2.1000000000000001},
        ExactCase{"NaNPreviousPasses", [] { return eq::return_simple(110.0, kNaN); }, kNaN},
        ExactCase{"InfinitePreviousPasses", [] { return eq::return_simple(110.0, kInf); }, -1.0},
        ExactCase{"NegativeInfinitePreviousPasses", [] { return eq::return_simple(110.0, -kInf); },
                  -1.0},
        ExactCase{"SubnormalPreviousPasses", [] { return eq::return_simple(1.0, kSubnormal); },
                  kInf},
        ExactCase{"BothInfinite", [] { return eq::return_simple(kInf, kInf); }, kNaN}),
    CaseName());

// ---------------------------------------------------------------------------------------------
// Stock indexes

struct PriceWeightedCase {
  const char* name;
  Doubles prices;
  // The divisor is not checked, so its sign and its zero reach the result: an empty sum over -5.0
  // is -0.0, 30 / -0.0 is -inf and 0.0 / 0.0 is NaN.
  double D, want;
};

void PrintTo(const PriceWeightedCase& c, std::ostream* os) { *os << c.name; }

class IndexPriceWeighted : public ::testing::TestWithParam<PriceWeightedCase> {};

// The sign of a zero is part of several expected values here, so EXPECT_EQ or EXPECT_DOUBLE_EQ
// would not do: both take -0.0 for +0.0.
TEST_P(IndexPriceWeighted, Bits) {
  const PriceWeightedCase& c = GetParam();
  EXPECT_TRUE(SameDouble(c.want, eq::index_price_weighted(c.prices, c.D)));
}

// Sums start at +0.0 and add in index order: that shows in the sign of a zero and in which small
// terms a large one absorbs.
INSTANTIATE_TEST_SUITE_P(
    Listed, IndexPriceWeighted,
    ::testing::Values(PriceWeightedCase{"Average", {10.0, 20.0, 30.0}, 3.0, 20.0},
                      PriceWeightedCase{"Empty", {}, 5.0, 0.0},
                      PriceWeightedCase{"EmptyNegativeDivisor", {}, -5.0, -0.0},
                      PriceWeightedCase{"NegativeZeroPriceSumsFromPositiveZero", {-0.0}, 1.0, 0.0},
                      PriceWeightedCase{"LargeFirstAbsorbsOnes", {1e16, 1.0, 1.0}, 1.0, 1e16},
                      PriceWeightedCase{
                          "OnesFirstSurvive", {1.0, 1.0, 1e16}, 1.0, 10000000000000002.0},
                      // A true division: times the reciprocal of 1.1 would give exactly 100.
                      PriceWeightedCase{"DividedByDivisor", {100.0, 10.0}, 1.1, 99.999999999999986},
                      PriceWeightedCase{"ZeroDivisor", {10.0, 20.0}, 0.0, kInf},
                      PriceWeightedCase{"NegativeZeroDivisor", {10.0, 20.0}, -0.0, -kInf},
                      PriceWeightedCase{"EmptyZeroDivisor", {}, 0.0, kNaN},
                      PriceWeightedCase{"NaNDivisor", {10.0}, kNaN, kNaN}),
    CaseName());

struct CapWeightedCase {
  const char* name;
  double prev_index;
  // The two lists are summed separately, not paired, so their lengths may differ: 110 + 220 + 30 =
  // 360 over 100 + 200 = 300 gives 1.2, and times 100 gives 120.
  Doubles caps_now, caps_prev;
  // J is added to the previous sum before the division: 330 / (300 + 30) = 1, so the index stays
  // at 100.
  double J, want;
};

void PrintTo(const CapWeightedCase& c, std::ostream* os) { *os << c.name; }

class IndexCapWeighted : public ::testing::TestWithParam<CapWeightedCase> {};

TEST_P(IndexCapWeighted, Bits) {
  const CapWeightedCase& c = GetParam();
  EXPECT_TRUE(
      SameDouble(c.want, eq::index_cap_weighted(c.prev_index, c.caps_now, c.caps_prev, c.J)));
}

// The summation row works because doubles near 1e16 are 2 apart. 1 + 1 + 1e16 gives 1e16 + 2, and
// over 1e16 that is one step above 1, hence 100.00000000000003. Starting from 1e16, each 1.0 would
// round away and the result would be exactly 100. A zero denominator is not refused either: 110 /
// 0 is +inf, while two empty lists give 0 / 0, a NaN.
INSTANTIATE_TEST_SUITE_P(
    Listed, IndexCapWeighted,
    ::testing::Values(
        // 330 / 300 first, then times 100; multiplying first would give 110 exactly.
        CapWeightedCase{"DivisionBeforeProduct",
                        100.0,
                        {110.0, 220.0},
                        {100.0, 200.0},
                        0.0,
                        110.00000000000001},
        CapWeightedCase{
            "LengthsIndependent", 100.0, {110.0, 220.0, 30.0}, {100.0, 200.0}, 0.0, 120.0},
        CapWeightedCase{
            "AdjustmentJoinsPrevious", 100.0, {110.0, 220.0}, {100.0, 200.0}, 30.0, 100.0},
        CapWeightedCase{
            "CapsSummedInIndexOrder", 100.0, {1.0, 1.0, 1e16}, {1e16}, 0.0, 100.00000000000003},
        CapWeightedCase{"EmptyPrevious", 100.0, {110.0}, {}, 0.0, kInf},
        // The empty sum is +0.0, and +0.0 + -0.0 stays +0.0: the denominator keeps its sign.
        CapWeightedCase{"EmptyPreviousNegativeZeroAdjustment", 100.0, {110.0}, {}, -0.0, kInf},
        CapWeightedCase{"AdjustmentCancelsPrevious", 100.0, {110.0}, {100.0}, -100.0, kInf},
        CapWeightedCase{"BothEmpty", 100.0, {}, {}, 0.0, kNaN}),
    CaseName());

using ValueLineIndex = double (*)(double, const Doubles&, const Doubles&);
// The function is overloaded; the declared type ValueLineIndex selects the std::vector form, so
// these tables do not reach the pointer form.
constexpr ValueLineIndex kGeo = &eq::index_value_line_geo;
constexpr ValueLineIndex kArith = &eq::index_value_line_arith;

struct ValueLineCase {
  const char* name;
  // Holding the function in the row lets the geometric and arithmetic indexes share one test body
  // and one table.
  ValueLineIndex index;
  double prev_index;
  Doubles now, prev;
  double want;
};

void PrintTo(const ValueLineCase& c, std::ostream* os) { *os << c.name; }

class ValueLineIndexes : public ::testing::TestWithParam<ValueLineCase> {};

// An exception would also fail the row, so the rows with an empty or a longer prev show that the
// length check lets them through.
TEST_P(ValueLineIndexes, Bits) {
  const ValueLineCase& c = GetParam();
  EXPECT_TRUE(SameDouble(c.want, c.index(c.prev_index, c.now, c.prev)));
}

// Geometric: ratios 2 and 8 multiply to 16, pow(16, 0.5) is 4, and times 100 gives 400.
// Arithmetic: (2 + 4 + 8) / 3 times 100 is 466.67. A negative product gives NaN even for three
// pairs, because 1.0 / 3 is not an odd root to pow but a non-integer exponent. With a single pair
// the exponent is exactly 1, so -2 survives and gives -200.
INSTANTIATE_TEST_SUITE_P(
    Listed, ValueLineIndexes,
    ::testing::Values(
        // 1.0 / 0 is +inf and pow(1.0, +inf) is 1, whatever prices_prev holds.
        ValueLineCase{"GeoEmptyIsPreviousIndex", kGeo, 100.0, {}, {}, 100.0},
        ValueLineCase{"GeoEmptyIgnoresPrevious", kGeo, 100.0, {}, {0.0, kNaN, -1.0}, 100.0},
        ValueLineCase{"GeoTwoPairs", kGeo, 100.0, {2.0, 8.0}, {1.0, 1.0}, 400.0},
        ValueLineCase{"GeoSinglePairIsRatio", kGeo, 100.0, {3.0}, {7.0}, 42.857142857142854},
        ValueLineCase{"GeoSingleNegativePair", kGeo, 100.0, {-2.0}, {1.0}, -200.0},
        // The root is a plain pow, not sign-aware.
        ValueLineCase{"GeoNegativeProduct", kGeo, 100.0, {-1.0, 1.0}, {1.0, 1.0}, kNaN},
        ValueLineCase{
            "GeoNegativeProductOddCount", kGeo, 100.0, {-1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, kNaN},
        ValueLineCase{"GeoExtraPreviousIgnored", kGeo, 100.0, {2.0}, {1.0, 0.0}, 200.0},
        ValueLineCase{"GeoZeroPreviousPrice", kGeo, 100.0, {2.0, 8.0}, {0.0, 1.0}, kInf},
        ValueLineCase{"GeoZeroTimesInfiniteRatio", kGeo, 100.0, {0.0, 1.0}, {1.0, 0.0}, kNaN},
        ValueLineCase{"ArithEmptyIsZeroOverZero", kArith, 100.0, {}, {}, kNaN},
        ValueLineCase{"ArithEmptyWithPrevious", kArith, 100.0, {}, {1.0}, kNaN},
        ValueLineCase{
            "ArithThreePairs", kArith, 100.0, {2.0, 4.0, 8.0}, {1.0, 1.0, 1.0}, 466.6666666666667},
        // Scaling the sum by prev_index before dividing by n would give 119.99999999999999.
        ValueLineCase{
            "ArithMeanBeforeProduct", kArith, 100.0, {1.1, 1.2, 1.3}, {1.0, 1.0, 1.0}, 120.0},
        ValueLineCase{"ArithExtraPreviousIgnored", kArith, 100.0, {2.0}, {1.0, 0.0}, 200.0},
        ValueLineCase{"ArithZeroPreviousPrice", kArith, 100.0, {2.0, 8.0}, {0.0, 1.0}, kInf}),
    CaseName());

struct ValueLineLengthCase {
  const char* name;
  ValueLineIndex index;
  double prev_index;
  // Sizes are enough, since the refusal depends on the lengths and not on the prices; the test
  // body fills in the values.
  std::size_t now_size, prev_size;
  const char* message;
};

void PrintTo(const ValueLineLengthCase& c, std::ostream* os) { *os << c.name; }

class ValueLineLengths : public ::testing::TestWithParam<ValueLineLengthCase> {};

// Pairing by position needs prices_prev[i] for every i of prices_now; a short prices_prev is
// refused before any reading, and the message carries both lengths so the caller sees which
// sequence is off.
TEST_P(ValueLineLengths, ShortPreviousThrows) {
  const ValueLineLengthCase& c = GetParam();
  // Parentheses matter: they ask for now_size elements of 2.0 each, while braces would ask for a
  // list of two values. The prices are ordinary nonzero numbers, so nothing but the length can be
  // at fault.
  const Doubles now(c.now_size, 2.0);
  const Doubles prev(c.prev_size, 1.0);
  // The call goes through a function pointer, which does not carry nodiscard, so the result can be
  // dropped here without Sink.
  EXPECT_TRUE(ThrowsInvalid([&] { c.index(c.prev_index, now, prev); }, c.message));
}

// The 12 and 3 rows check a two-digit count in the message and tell apart the two numbers if they
// were swapped. A NaN previous index must not turn the refusal into a NaN result.
INSTANTIATE_TEST_SUITE_P(
    Listed, ValueLineLengths,
    ::testing::Values(
        ValueLineLengthCase{"GeoOneShort", kGeo, 100.0, 2, 1,
                            "prices_prev has 1 elements, fewer than the 2 of prices_now"},
        ValueLineLengthCase{"GeoEmptyPrevious", kGeo, 100.0, 1, 0,
                            "prices_prev has 0 elements, fewer than the 1 of prices_now"},
        ValueLineLengthCase{"GeoManyShort", kGeo, 100.0, 12, 3,
                            "prices_prev has 3 elements, fewer than the 12 of prices_now"},
        ValueLineLengthCase{"GeoNaNPreviousIndex", kGeo, kNaN, 2, 1,
                            "prices_prev has 1 elements, fewer than the 2 of prices_now"},
        ValueLineLengthCase{"ArithOneShort", kArith, 100.0, 2, 1,
                            "prices_prev has 1 elements, fewer than the 2 of prices_now"},
        ValueLineLengthCase{"ArithEmptyPrevious", kArith, 100.0, 1, 0,
                            "prices_prev has 0 elements, fewer than the 1 of prices_now"},
        ValueLineLengthCase{"ArithManyShort", kArith, 100.0, 12, 3,
                            "prices_prev has 3 elements, fewer than the 12 of prices_now"},
        ValueLineLengthCase{"ArithNaNPreviousIndex", kArith, kNaN, 2, 1,
                            "prices_prev has 1 elements, fewer than the 2 of prices_now"}),
    CaseName());

// Has no expected value, unlike ValueLineCase: these results depend on how the libm rounds pow, so
// GeoModel computes them at run time.
struct GeoCase {
  const char* name;
  double prev_index;
  Doubles now;
  Doubles prev;
};

void PrintTo(const GeoCase& c, std::ostream* os) { *os << c.name; }

// Divides each pair first and multiplies the rounded ratios from left to right, starting at 1.0.
// It reads prev[i] for every i of now without a check, so a row must give prev at least as many
// prices as now. Kept apart from GeoModel so that the cube root test below can start from the same
// product.
double GeoProduct(const GeoCase& c) {
  double p = 1.0;
  for (std::size_t i = 0; i < c.now.size(); ++i) {
    const double ratio = c.now[i] / c.prev[i];
    p = p * ratio;
  }
  return p;
}

double GeoModel(const GeoCase& c) {
  const double p = GeoProduct(c);
  const double n = static_cast<double>(c.now.size());
  // The exponent is rounded before pow sees it, which is why pow(p, 1.0 / 3) and cbrt(p) can
  // differ in the last bit.
  const double e = 1.0 / n;
  const double root = std::pow(p, e);
  // The scaling by the previous index comes last, after the root. Moving prev_index into the
  // product would put it under the root as well.
  return root * c.prev_index;
}

// The exponent 1.0 / 3 is rounded below a third, so a perfect cube comes out just under its
// root: pow(64, 1.0 / 3) * 100 is 399.99999999999994 with a correctly rounded pow.
const GeoCase kGeoCases[] = {
    {"ThreePairs", 100.0, {2.0, 4.0, 8.0}, {1.0, 1.0, 1.0}},
    {"PerfectCube", 50.0, {27.0, 1.0, 1.0}, {1.0, 1.0, 1.0}},
    {"RatiosMultipliedInOrder", 100.0, {110.0, 110.0}, {100.0, 100.0}},
    {"RatiosAgainstMixedPrevious", 100.0, {110.0, 110.0}, {90.0, 105.0}},
    {"FivePairs", 250.0, {101.0, 97.0, 120.0, 88.0, 105.0}, {100.0, 100.0, 110.0, 90.0, 100.0}},
};

class ValueLineGeoRoot : public ::testing::TestWithParam<GeoCase> {};

// Both sides call pow with the same arguments when the order agrees, so the bits must match on any
// libm that gives equal results for equal arguments.
TEST_P(ValueLineGeoRoot, MatchesModel) {
  const GeoCase& c = GetParam();
  EXPECT_TRUE(SameDouble(GeoModel(c), eq::index_value_line_geo(c.prev_index, c.now, c.prev)));
}

INSTANTIATE_TEST_SUITE_P(Model, ValueLineGeoRoot, ::testing::ValuesIn(kGeoCases), CaseName());

// ---------------------------------------------------------------------------------------------
// Holding profit

struct ProfitCase {
  const char* name;
  // The rows serve two suites: ProfitSimple uses S0 as the cost carried to the end, while
  // ProfitWithCosts derives its cost from it.
  double S0, ST, r, tau;
};

void PrintTo(const ProfitCase& c, std::ostream* os) { *os << c.name; }

// ST - exp(r * tau) * S0, one rounding per step.
double CarriedProfitModel(double ST, double cost, double r, double tau) {
  // The exponent is rounded as a product first; the steps then follow one at a time. For OneYear,
  // x is 0.05, f is about 1.05127, carried about 105.127 and the profit about 4.873.
  const double x = r * tau;
  const double f = std::exp(x);
  const double carried = f * cost;
  return ST - carried;
}

// Covers a gain, a loss, a negative rate that shrinks the carried cost, and a horizon long enough
// for exp(0.7) to about double it.
const ProfitCase kProfitCases[] = {
    {"OneYear", 100.0, 110.0, 0.05, 1.0},
    {"HalfYearLoss", 100.0, 95.0, 0.03, 0.5},
    {"NegativeRate", 50.0, 60.0, -0.02, 2.0},
    {"LongHorizon", 80.0, 80.0, 0.07, 10.0},
};

class ProfitSimple : public ::testing::TestWithParam<ProfitCase> {};

// The argument orders differ: the model takes ST before the cost, the library S0 before ST.
// Swapping the two would still compile.
TEST_P(ProfitSimple, MatchesModel) {
  const ProfitCase& c = GetParam();
  EXPECT_TRUE(SameDouble(CarriedProfitModel(c.ST, c.S0, c.r, c.tau),
                         eq::profit_simple(c.S0, c.ST, c.r, c.tau)));
}

INSTANTIATE_TEST_SUITE_P(Model, ProfitSimple, ::testing::ValuesIn(kProfitCases), CaseName());

// exp(800) overflows to +inf, so the profit is 110 - inf = -inf, and with a zero position inf * 0
// makes it NaN. exp(-800) is below the smallest subnormal and becomes 0, which leaves the full
// 110. An infinite rate over zero time is NaN already in the exponent. None of these is refused.
INSTANTIATE_TEST_SUITE_P(
    ProfitSimple, EquityExact,
    ::testing::Values(
        ExactCase{"ZeroTau", [] { return eq::profit_simple(100.0, 110.0, 0.05, 0.0); }, 10.0},
        ExactCase{"ZeroRate", [] { return eq::profit_simple(100.0, 110.0, 0.0, 3.0); }, 10.0},
        ExactCase{"ExpOverflow", [] { return eq::profit_simple(100.0, 110.0, 800.0, 1.0); }, -kInf},
        ExactCase{"ExpOverflowZeroPosition",
                  [] { return eq::profit_simple(0.0, 110.0, 800.0, 1.0); }, kNaN},
        ExactCase{"ExpUnderflow", [] { return eq::profit_simple(100.0, 110.0, -800.0, 1.0); },
                  110.0},
        ExactCase{"InfiniteRateZeroTau", [] { return eq::profit_simple(100.0, 110.0, kInf, 0.0); },
                  kNaN},
        ExactCase{"NaNRate", [] { return eq::profit_simple(100.0, 110.0, kNaN, 1.0); }, kNaN}),
    CaseName());

class ProfitWithCosts : public ::testing::TestWithParam<ProfitCase> {};

// S0 is a parameter but takes no part: any S0, even NaN, leaves the bits unchanged.
TEST_P(ProfitWithCosts, MatchesModelWhateverS0) {
  const ProfitCase& c = GetParam();
  const double D_tau = 1.75;
  // The upfront cost is 1 % of S0, so for OneYear C0 is 1. It is taken from the row once, before
  // the loop puts other values in the S0 argument.
  const double C0 = c.S0 * 0.01;
  // The dividend joins ST before the carried cost is subtracted: 110 + 1.75 = 111.75 for OneYear.
  // It is not grown by the rate.
  const double a = c.ST + D_tau;
  const double want = CarriedProfitModel(a, C0, c.r, c.tau);
  // The want above stays fixed while S0 varies. A function that used S0, even multiplied by zero,
  // would turn the infinite and NaN rounds into NaN.
  for (const double S0 : {c.S0, 0.0, -1e308, kInf, kNaN}) {
    EXPECT_TRUE(SameDouble(want, eq::profit_with_costs(S0, c.ST, c.r, c.tau, D_tau, C0)))
        << "S0 = " << S0;
  }
}

INSTANTIATE_TEST_SUITE_P(Model, ProfitWithCosts, ::testing::ValuesIn(kProfitCases), CaseName());

// With tau 0 the carry is exactly C0; adding D_tau - C0 to ST would give 2.7755575615628914e-17.
INSTANTIATE_TEST_SUITE_P(
    ProfitWithCosts, EquityExact,
    ::testing::Values(
        ExactCase{"ZeroTauDividendAddedFirst",
                  [] { return eq::profit_with_costs(100.0, 0.1, 0.05, 0.0, 0.2, 0.3); },
                  5.551115123125783e-17},
        ExactCase{"ExpOverflowZeroCost",
                  [] { return eq::profit_with_costs(100.0, 110.0, 800.0, 1.0, 2.0, 0.0); }, kNaN}),
    CaseName());

// ---------------------------------------------------------------------------------------------
// Dividend discount models

INSTANTIATE_TEST_SUITE_P(
    DdmSinglePeriod, EquityExact,
    ::testing::Values(
        ExactCase{"OnePeriod", [] { return eq::ddm_single_period(1.0, 2.0, 0.1); },
                  2.727272727272727},
        // One quotient of the sum; D1 / 1.05 + S1 / 1.05 would give 2.8571428571428568.
        ExactCase{"SumBeforeQuotient", [] { return eq::ddm_single_period(1.0, 2.0, 0.05); },
                  2.8571428571428572},
        ExactCase{"RateMinusOne", [] { return eq::ddm_single_period(1.0, 2.0, -1.0); }, kInf},
        ExactCase{"RateMinusOneNegativeValue",
                  [] { return eq::ddm_single_period(-1.0, -2.0, -1.0); }, -kInf},
        ExactCase{"RateMinusOneZeroValue", [] { return eq::ddm_single_period(1.0, -1.0, -1.0); },
                  kNaN},
        ExactCase{"InfiniteRate", [] { return eq::ddm_single_period(1.0, 2.0, kInf); }, 0.0},
        ExactCase{"NaNRate", [] { return eq::ddm_single_period(1.0, 2.0, kNaN); }, kNaN}),
    CaseName());

// One stream of dividends with the expected result of both models, so each row runs twice, once
// per TEST_P below.
struct DdmStreamCase {
  const char* name;
  Doubles dividends;
  // ST matters to multi_period alone. For TwoDividends at 10 %, 1 / 1.1 + 1 / 1.21 is about
  // 1.7355, the infinite value; 100 / 1.21, about 82.6446, brings the other to 84.3802.
  double ST, r, multi_period, infinite;
};

void PrintTo(const DdmStreamCase& c, std::ostream* os) { *os << c.name; }

class DdmStreams : public ::testing::TestWithParam<DdmStreamCase> {};

// With r = -1 the base 1 + r is 0, so dividends and terminal price are each divided by zero. 100 /
// 0 plus an infinite sum stays +inf, while -100 / 0 is -inf and meets +inf as NaN.
TEST_P(DdmStreams, MultiPeriod) {
  const DdmStreamCase& c = GetParam();
  EXPECT_TRUE(SameDouble(c.multi_period, eq::ddm_multi_period(c.dividends, c.ST, c.r)));
}

// Passes no terminal price, so the sign of ST that turns the row above into NaN leaves this result
// at +inf.
TEST_P(DdmStreams, Infinite) {
  const DdmStreamCase& c = GetParam();
  EXPECT_TRUE(SameDouble(c.infinite, eq::ddm_infinite(c.dividends, c.r)));
}

// With no dividends the terminal price is divided by pow(v, 0.0), which is 1 for every v, NaN
// and zero included, and the dividend sum is the starting +0.0 whatever r is. That +0.0 is added
// last, so a negative-zero price comes back as +0.0. No perpetuity term is ever added.
INSTANTIATE_TEST_SUITE_P(
    Listed, DdmStreams,
    ::testing::Values(
        DdmStreamCase{"NoDividends", {}, 100.0, 0.1, 100.0, 0.0},
        DdmStreamCase{"NoDividendsNaNRate", {}, 100.0, kNaN, 100.0, 0.0},
        DdmStreamCase{"NoDividendsRateMinusOne", {}, 100.0, -1.0, 100.0, 0.0},
        DdmStreamCase{"NoDividendsInfiniteRate", {}, 100.0, kInf, 100.0, 0.0},
        DdmStreamCase{"NoDividendsNegativeZeroPrice", {}, -0.0, 0.1, 0.0, 0.0},
        DdmStreamCase{"NegativeZeroDividend", {-0.0}, -0.0, 0.1, 0.0, 0.0},
        DdmStreamCase{"ZeroRate", {1.0, 2.0, 3.0}, 10.0, 0.0, 16.0, 6.0},
        DdmStreamCase{
            "TwoDividends", {1.0, 1.0}, 100.0, 0.1, 84.38016528925618, 1.7355371900826446},
        DdmStreamCase{"RateMinusOne", {1.0, 1.0}, 100.0, -1.0, kInf, kInf},
        DdmStreamCase{"RateMinusOneNegativeTerminal", {1.0, 1.0}, -100.0, -1.0, kNaN, kInf}),
    CaseName());

// The counterpart of DdmStreamCase without expected values: pow at these exponents is rounded, so
// the models below compute them.
struct DdmCase {
  const char* name;
  Doubles dividends;
  double ST, r;
};

void PrintTo(const DdmCase& c, std::ostream* os) { *os << c.name; }

// Each discount factor is its own pow call; the terminal price is discounted over all periods.
double DiscountedDividendsModel(const Doubles& dividends, double r) {
  // The base is rounded once and reused for each period; 1.0 + 0.1 is the same double in every
  // factor.
  const double v = 1.0 + r;
  double s = 0.0;
  for (std::size_t i = 0; i < dividends.size(); ++i) {
    // The index starts at 0 but the first dividend arrives after one period, so the exponent is i
    // + 1: a stream of three is divided by v, v^2 and v^3.
    const double k = static_cast<double>(i + 1);
    const double factor = std::pow(v, k);
    const double term = dividends[i] / factor;
    // Terms are added from the nearest dividend to the farthest, starting at +0.0. Another order
    // of the same terms can round differently.
    s = s + term;
  }
  return s;
}

double DdmMultiModel(const DdmCase& c) {
  const double v = 1.0 + c.r;
  const double s = DiscountedDividendsModel(c.dividends, c.r);
  const double n = static_cast<double>(c.dividends.size());
  // n equals the exponent of the last dividend, so the terminal price is taken to arrive together
  // with it. With an empty stream n is 0 and the price is not discounted.
  const double t = c.ST / std::pow(v, n);
  return t + s;
}

// A running product v * v * ... drifts from pow(v, k) within a few periods; the flat streams at
// 10% are where that drift survives the division and the sum.
const DdmCase kDdmCases[] = {
    {"SixOnes", Doubles(6, 1.0), 100.0, 0.1},
    {"SevenTwos", Doubles(7, 2.0), 100.0, 0.1},
    {"TwelveOnes", Doubles(12, 1.0), 100.0, 0.1},
    {"SixRising", {1.5, 2.0, 2.5, 3.0, 3.5, 4.0}, 120.0, 0.1},
    {"FiveFlat", {2.0, 2.0, 2.0, 2.0, 2.0}, 50.0, 0.09},
    {"EightFlat", {3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0, 3.0}, 80.0, 0.08},
    {"NegativeRate", {1.0, 1.0, 1.0}, 30.0, -0.04},
};

class DdmDiscountFactors : public ::testing::TestWithParam<DdmCase> {};

// Exercises the terminal price too. A large price can absorb a last-bit difference in the dividend
// sum, so the test after this one compares that sum alone.
TEST_P(DdmDiscountFactors, MultiPeriodMatchesModel) {
  const DdmCase& c = GetParam();
  EXPECT_TRUE(SameDouble(DdmMultiModel(c), eq::ddm_multi_period(c.dividends, c.ST, c.r)));
}

// ST in the row is unused here; the two functions must agree on the dividend sum, which is why
// they share DiscountedDividendsModel.
TEST_P(DdmDiscountFactors, InfiniteMatchesModel) {
  const DdmCase& c = GetParam();
  EXPECT_TRUE(
      SameDouble(DiscountedDividendsModel(c.dividends, c.r), eq::ddm_infinite(c.dividends, c.r)));
}

INSTANTIATE_TEST_SUITE_P(Model, DdmDiscountFactors, ::testing::ValuesIn(kDdmCases), CaseName());

// Zero of either sign is refused before the numerators are looked at; a negative S0 is not, as the
// exact cases show.
INSTANTIATE_TEST_SUITE_P(
    CostOfEquity, EquityRejects,
    ::testing::Values(
        RejectCase{"Zero", [] { Sink(eq::cost_of_equity(2.0, 102.0, 0.0)); }, "S0 must be nonzero"},
        RejectCase{"NegativeZero", [] { Sink(eq::cost_of_equity(2.0, 102.0, -0.0)); },
                   "S0 must be nonzero"},
        RejectCase{"NaNNumeratorZeroS0", [] { Sink(eq::cost_of_equity(kNaN, kNaN, 0.0)); },
                   "S0 must be nonzero"}),
    CaseName());

// (D1 + S1 - S0) / S0 would give 0.04.
INSTANTIATE_TEST_SUITE_P(
    CostOfEquity, EquityExact,
    ::testing::Values(
        ExactCase{"QuotientFirst", [] { return eq::cost_of_equity(2.0, 102.0, 100.0); },
                  0.040000000000000036},
        ExactCase{"NegativeS0", [] { return eq::cost_of_equity(2.0, 102.0, -100.0); }, -2.04},
        ExactCase{"NaNS0Passes", [] { return eq::cost_of_equity(2.0, 102.0, kNaN); }, kNaN},
        ExactCase{"InfiniteS0Passes", [] { return eq::cost_of_equity(2.0, 102.0, kInf); }, -1.0},
        ExactCase{"NaNDividend", [] { return eq::cost_of_equity(kNaN, 102.0, 100.0); }, kNaN}),
    CaseName());

// The condition is g >= r, not a difference test: inf - inf is NaN, so a check on r - g <= 0 would
// let two equal infinities through.
INSTANTIATE_TEST_SUITE_P(
    DdmGordonGrowth, EquityRejects,
    ::testing::Values(
        RejectCase{"EqualRates", [] { Sink(eq::ddm_gordon_growth(2.0, 0.1, 0.1)); },
                   "g must be less than r"},
        RejectCase{"GrowthAboveRate", [] { Sink(eq::ddm_gordon_growth(2.0, 0.05, 0.1)); },
                   "g must be less than r"},
        // +0.0 and -0.0 compare equal, in either order.
        RejectCase{"NegativeZeroGrowthZeroRate",
                   [] { Sink(eq::ddm_gordon_growth(2.0, 0.0, -0.0)); }, "g must be less than r"},
        RejectCase{"ZeroGrowthNegativeZeroRate",
                   [] { Sink(eq::ddm_gordon_growth(2.0, -0.0, 0.0)); }, "g must be less than r"},
        RejectCase{"BothPositiveInfinity", [] { Sink(eq::ddm_gordon_growth(2.0, kInf, kInf)); },
                   "g must be less than r"},
        RejectCase{"BothNegativeInfinity", [] { Sink(eq::ddm_gordon_growth(2.0, -kInf, -kInf)); },
                   "g must be less than r"},
        RejectCase{"InfiniteGrowth", [] { Sink(eq::ddm_gordon_growth(2.0, 0.1, kInf)); },
                   "g must be less than r"},
        RejectCase{"NaNDividendStillChecked", [] { Sink(eq::ddm_gordon_growth(kNaN, 0.1, 0.1)); },
                   "g must be less than r"}),
    CaseName());

// 2 / (0.1 - 0.05) is 40, and a negative growth widens the gap: 2 / (0.1 + 0.1) is 10. Dividing by
// 2^-57 is exact and gives 2^57, the long number in the table. A NaN on either side makes the
// comparison false, so it passes the check and comes out as NaN; an infinite gap gives 0.
INSTANTIATE_TEST_SUITE_P(
    DdmGordonGrowth, EquityExact,
    ::testing::Values(
        ExactCase{"Growth", [] { return eq::ddm_gordon_growth(2.0, 0.1, 0.05); }, 40.0},
        ExactCase{"NegativeGrowth", [] { return eq::ddm_gordon_growth(2.0, 0.1, -0.1); }, 10.0},
        // The smallest gap passes: r one ulp above g = 0.05 divides by 2^-57.
        ExactCase{"OneUlpGap",
                  [] { return eq::ddm_gordon_growth(1.0, std::nextafter(0.05, 1.0), 0.05); },
                  144115188075855872.0},
        ExactCase{"NaNRatePasses", [] { return eq::ddm_gordon_growth(2.0, kNaN, 0.05); }, kNaN},
        ExactCase{"NaNGrowthPasses", [] { return eq::ddm_gordon_growth(2.0, 0.1, kNaN); }, kNaN},
        ExactCase{"NegativeInfiniteGrowthPasses",
                  [] { return eq::ddm_gordon_growth(2.0, 0.1, -kInf); }, 0.0},
        ExactCase{"InfiniteRatePasses", [] { return eq::ddm_gordon_growth(2.0, kInf, 0.05); },
                  0.0}),
    CaseName());

// ---------------------------------------------------------------------------------------------
// The model tables above only catch a wrong evaluation order if some case lands on a different
// double under it. The inputs were picked where they do with glibc; these keep that true on
// whichever libm runs the suite, instead of letting a table silently lose its teeth.

template <class Case, std::size_t N, class Pred>
std::ptrdiff_t CountCases(const Case (&cases)[N], Pred pred) {
  // Taking the table by reference to an array lets N be deduced, so rows can be added without
  // touching a count.
  return std::count_if(std::begin(cases), std::end(cases), pred);
}

// For ThreePairs the product is 64, whose cube root is 4, giving 400 against the
// 399.99999999999994 of the rounded exponent. If no row differed, an implementation using cbrt
// would pass the model test unnoticed.
TEST(EquityOrderInputs, GeoRootIsNotACubeRoot) {
  const auto differs = [](const GeoCase& c) -> bool {
    // The size test comes first because a cube root is a rival only for three pairs; without it
    // the two- and five-pair rows would differ trivially and the count would prove nothing.
    return c.now.size() == 3 && !SameDouble(std::cbrt(GeoProduct(c)) * c.prev_index, GeoModel(c));
  };
  // One differing row is enough: the model test compares every row, so that one would fail under
  // the wrong formula.
  EXPECT_GT(CountCases(kGeoCases, differs), 0);
}

// The rival multiplies the prices of each side and divides once. For 110, 110 over 100, 100 that
// is 12100 / 10000 = 1.21, while 1.1 * 1.1 rounds to 1.2100000000000002. The root can round such a
// gap away again, so finished results are compared.
TEST(EquityOrderInputs, GeoRatiosAreNotARatioOfProducts) {
  const auto differs = [](const GeoCase& c) -> bool {
    double top = 1.0;
    double bottom = 1.0;
    for (std::size_t i = 0; i < c.now.size(); ++i) {
      top = top * c.now[i];
      bottom = bottom * c.prev[i];
    }
    // Same exponent and same final scaling as GeoModel, so a difference can come only from how the
    // product was formed.
    const double e = 1.0 / static_cast<double>(c.now.size());
    return !SameDouble(std::pow(top / bottom, e) * c.prev_index, GeoModel(c));
  };
  EXPECT_GT(CountCases(kGeoCases, differs), 0);
}

// The rival keeps one factor and multiplies it by v for each dividend, rounding every time, where
// the model rounds each power once.
TEST(EquityOrderInputs, DdmFactorsAreNotARunningProduct) {
  const auto differs = [](const DdmCase& c) -> bool {
    const double v = 1.0 + c.r;
    double factor = 1.0;
    double s = 0.0;
    for (const double d : c.dividends) {
      // Multiplied before use, so the first dividend is divided by v, as in the model; the
      // exponents agree and the rounding alone differs.
      factor = factor * v;
      s = s + d / factor;
    }
    // Compares dividend sums without the terminal price, which could otherwise hide the drift.
    // When changing kDdmCases, keep at least one stream long enough for it to show.
    return !SameDouble(s, DiscountedDividendsModel(c.dividends, c.r));
  };
  EXPECT_GT(CountCases(kDdmCases, differs), 0);
}

}  // namespace
