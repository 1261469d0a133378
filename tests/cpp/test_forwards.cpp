// Forwards group: one exponential per price, the yield netted against the rate before it meets
// tau, the dividend netted against the spot before it grows, and the same bits as the rates
// group wherever the two compute one expression.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <ostream>

#include "ieee.hpp"
#include "quorvant/forwards.hpp"
#include "quorvant/rates.hpp"

namespace {

namespace fw = quorvant::forwards;
namespace rt = quorvant::rates;
using quorvant::testing::CaseName;
using quorvant::testing::ExactCase;
using quorvant::testing::kInf;
using quorvant::testing::kNaN;
using quorvant::testing::SameDouble;

class ForwardsExact : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ForwardsExact, Bits) {
  const ExactCase& c = GetParam();
  EXPECT_TRUE(SameDouble(c.want, c.call()));
}

// exp(0) is 1, exp(+inf) is +inf, exp(-inf) is +0 and exp of anything past about +709.78 or
// below about -745.13 overflows or underflows: all of these hold on every libm.
INSTANTIATE_TEST_SUITE_P(
    ForwardPriceNoDiv, ForwardsExact,
    ::testing::Values(
        ExactCase{"ZeroTau", [] { return fw::forward_price_no_div(100.0, 0.05, 0.0); }, 100.0},
        ExactCase{"ZeroRate", [] { return fw::forward_price_no_div(100.0, 0.0, 3.0); }, 100.0},
        ExactCase{"ZeroSpot", [] { return fw::forward_price_no_div(0.0, 0.05, 1.0); }, 0.0},
        ExactCase{"NegativeZeroSpot", [] { return fw::forward_price_no_div(-0.0, 0.05, 1.0); },
                  -0.0},
        ExactCase{"ExpOverflow", [] { return fw::forward_price_no_div(100.0, 800.0, 1.0); }, kInf},
        ExactCase{"ExpOverflowNegativeSpot",
                  [] { return fw::forward_price_no_div(-100.0, 800.0, 1.0); }, -kInf},
        ExactCase{"ExpOverflowZeroSpot", [] { return fw::forward_price_no_div(0.0, 800.0, 1.0); },
                  kNaN},
        ExactCase{"ExpUnderflow", [] { return fw::forward_price_no_div(100.0, -800.0, 1.0); }, 0.0},
        ExactCase{"ExpUnderflowNegativeSpot",
                  [] { return fw::forward_price_no_div(-100.0, -800.0, 1.0); }, -0.0},
        ExactCase{"InfiniteRateZeroTau", [] { return fw::forward_price_no_div(100.0, kInf, 0.0); },
                  kNaN},
        ExactCase{"InfiniteTauZeroRate", [] { return fw::forward_price_no_div(100.0, 0.0, kInf); },
                  kNaN},
        ExactCase{"NaNSpot", [] { return fw::forward_price_no_div(kNaN, 0.05, 1.0); }, kNaN},
        ExactCase{"NaNRate", [] { return fw::forward_price_no_div(100.0, kNaN, 1.0); }, kNaN},
        ExactCase{"NaNTau", [] { return fw::forward_price_no_div(100.0, 0.05, kNaN); }, kNaN}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    ForwardPriceWithDiv, ForwardsExact,
    ::testing::Values(
        ExactCase{"ZeroTau", [] { return fw::forward_price_with_div(100.0, 5.0, 0.05, 0.0); },
                  95.0},
        ExactCase{"DividendAboveSpot",
                  [] { return fw::forward_price_with_div(5.0, 10.0, 0.0, 1.0); }, -5.0},
        ExactCase{"DividendEqualsSpot",
                  [] { return fw::forward_price_with_div(100.0, 100.0, 0.05, 1.0); }, 0.0},
        ExactCase{"ExpOverflowDividendEqualsSpot",
                  [] { return fw::forward_price_with_div(100.0, 100.0, 800.0, 1.0); }, kNaN},
        ExactCase{"ExpOverflowDividendAboveSpot",
                  [] { return fw::forward_price_with_div(100.0, 101.0, 800.0, 1.0); }, -kInf},
        ExactCase{"ExpUnderflowDividendAboveSpot",
                  [] { return fw::forward_price_with_div(100.0, 101.0, -800.0, 1.0); }, -0.0},
        ExactCase{"InfiniteDividend",
                  [] { return fw::forward_price_with_div(100.0, kInf, 0.05, 1.0); }, -kInf},
        ExactCase{"NaNDividend", [] { return fw::forward_price_with_div(100.0, kNaN, 0.05, 1.0); },
                  kNaN}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    ForwardPriceContYield, ForwardsExact,
    ::testing::Values(
        ExactCase{"ZeroTau", [] { return fw::forward_price_cont_yield(100.0, 0.05, 0.02, 0.0); },
                  100.0},
        ExactCase{"YieldEqualsRate",
                  [] { return fw::forward_price_cont_yield(100.0, 0.05, 0.05, 7.0); }, 100.0},
        // Netted first, a rate and a yield of 800 cancel; e^(r * tau) alone would overflow.
        ExactCase{"LargeRatesCancel",
                  [] { return fw::forward_price_cont_yield(100.0, 800.0, 800.0, 1.0); }, 100.0},
        ExactCase{"SpreadOverflows",
                  [] { return fw::forward_price_cont_yield(100.0, 400.0, -400.0, 1.0); }, kInf},
        ExactCase{"BothRatesInfinite",
                  [] { return fw::forward_price_cont_yield(100.0, kInf, kInf, 1.0); }, kNaN},
        ExactCase{"OppositeInfiniteRates",
                  [] { return fw::forward_price_cont_yield(100.0, kInf, -kInf, 1.0); }, kInf},
        ExactCase{"OppositeInfiniteRatesNegativeTau",
                  [] { return fw::forward_price_cont_yield(100.0, kInf, -kInf, -1.0); }, 0.0},
        ExactCase{"NaNYield", [] { return fw::forward_price_cont_yield(100.0, 0.05, kNaN, 1.0); },
                  kNaN}),
    CaseName());

struct ForwardCase {
  const char* name;
  double S, D, r, q, tau;
};

void PrintTo(const ForwardCase& c, std::ostream* os) { *os << c.name; }

double NoDivModel(double S, double r, double tau) {
  const double x = r * tau;
  const double growth = std::exp(x);
  return growth * S;
}

double WithDivModel(const ForwardCase& c) {
  const double x = c.r * c.tau;
  const double net = c.S - c.D;
  const double growth = std::exp(x);
  return growth * net;
}

double ContYieldModel(const ForwardCase& c) {
  const double spread = c.r - c.q;
  const double x = spread * c.tau;
  const double growth = std::exp(x);
  return growth * c.S;
}

// The spread rows are where r * tau - q * tau, or e^(r * tau) * e^(-q * tau), lands elsewhere.
const ForwardCase kForwardCases[] = {
    {"OneYear", 100.0, 5.0, 0.05, 0.02, 1.0},
    {"HalfYear", 100.0, 2.5, 0.03, 0.01, 0.5},
    {"NegativeTauShrinks", 100.0, 5.0, 0.05, 0.02, -1.0},
    {"DividendAboveSpot", 50.0, 60.0, 0.05, 0.02, 1.0},
    {"SpreadThreeYears", 100.0, 5.0, 0.1, 0.03, 3.0},
    {"SpreadTenYears", 100.0, 5.0, 0.1, 0.015, 10.0},
    {"SpreadShortTau", 100.0, 5.0, 0.06, 0.015, 0.3},
    {"YieldAboveRate", 250.0, 5.0, 0.02, 0.05, 2.0},
};

class ForwardModels : public ::testing::TestWithParam<ForwardCase> {};

TEST_P(ForwardModels, NoDiv) {
  const ForwardCase& c = GetParam();
  EXPECT_TRUE(SameDouble(NoDivModel(c.S, c.r, c.tau), fw::forward_price_no_div(c.S, c.r, c.tau)));
}

// The dividend comes off the spot undiscounted, before growth: not S * e^(r * tau) - D.
TEST_P(ForwardModels, WithDiv) {
  const ForwardCase& c = GetParam();
  EXPECT_TRUE(SameDouble(WithDivModel(c), fw::forward_price_with_div(c.S, c.D, c.r, c.tau)));
}

TEST_P(ForwardModels, ContYield) {
  const ForwardCase& c = GetParam();
  EXPECT_TRUE(SameDouble(ContYieldModel(c), fw::forward_price_cont_yield(c.S, c.r, c.q, c.tau)));
}

INSTANTIATE_TEST_SUITE_P(Model, ForwardModels, ::testing::ValuesIn(kForwardCases), CaseName());

// Identities that hold to the bit for every input, special values included, because both sides
// evaluate the same rounded steps.
struct IdentityCase {
  const char* name;
  double S, r, tau;
};

void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

const IdentityCase kIdentityCases[] = {
    {"OneYear", 100.0, 0.05, 1.0},
    {"LongHorizon", 250.0, 0.07, 10.0},
    {"NegativeRate", 1.0, -0.03, 0.5},
    {"NegativeTau", 100.0, 0.05, -2.0},
    {"NegativeSpot", -1000.0, 0.05, 2.0},
    {"NegativeZeroSpot", -0.0, 0.05, 1.0},
    {"NegativeZeroRate", 100.0, -0.0, 1.0},
    {"ExpOverflow", 100.0, 800.0, 1.0},
    {"ExpOverflowZeroSpot", 0.0, 800.0, 1.0},
    {"ExpUnderflow", -100.0, -800.0, 1.0},
    {"InfiniteRateZeroTau", 100.0, kInf, 0.0},
    {"NaNRate", 100.0, kNaN, 1.0},
};

class ForwardIdentities : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(ForwardIdentities, NoDivIsRatesGrowth) {
  const IdentityCase& c = GetParam();
  const double got = fw::forward_price_no_div(c.S, c.r, c.tau);
  EXPECT_TRUE(SameDouble(rt::compound_continuous(c.S, c.r, c.tau), got));
  EXPECT_TRUE(SameDouble(rt::roll_forward_cont(c.S, c.r, c.tau), got));
}

TEST_P(ForwardIdentities, NoIncomeReducesToNoDiv) {
  const IdentityCase& c = GetParam();
  const double want = fw::forward_price_no_div(c.S, c.r, c.tau);
  EXPECT_TRUE(SameDouble(want, fw::forward_price_cont_yield(c.S, c.r, 0.0, c.tau)));
  EXPECT_TRUE(SameDouble(want, fw::forward_price_with_div(c.S, 0.0, c.r, c.tau)));
}

// Netting first means each variant is no_div of the netted argument.
TEST_P(ForwardIdentities, IncomeIsNettedFirst) {
  const IdentityCase& c = GetParam();
  const double D = 2.5;
  const double q = 0.02;
  EXPECT_TRUE(SameDouble(fw::forward_price_no_div(c.S - D, c.r, c.tau),
                         fw::forward_price_with_div(c.S, D, c.r, c.tau)));
  EXPECT_TRUE(SameDouble(fw::forward_price_no_div(c.S, c.r - q, c.tau),
                         fw::forward_price_cont_yield(c.S, c.r, q, c.tau)));
}

INSTANTIATE_TEST_SUITE_P(Listed, ForwardIdentities, ::testing::ValuesIn(kIdentityCases),
                         CaseName());

// ---------------------------------------------------------------------------------------------
// The model table above only catches a wrong evaluation order if some case lands on a different
// double under it. The inputs were picked where they do with glibc; these keep that true on
// whichever libm runs the suite, instead of letting the table silently lose its teeth.

template <class Pred>
std::ptrdiff_t CountForwardCases(Pred pred) {
  return std::count_if(std::begin(kForwardCases), std::end(kForwardCases), pred);
}

TEST(ForwardsOrderInputs, YieldExponentIsNotSplit) {
  EXPECT_GT(CountForwardCases([](const ForwardCase& c) -> bool {
              const double split = c.r * c.tau - c.q * c.tau;
              return !SameDouble(std::exp(split) * c.S, ContYieldModel(c));
            }),
            0);
}

TEST(ForwardsOrderInputs, YieldIsNotASecondExponential) {
  EXPECT_GT(CountForwardCases([](const ForwardCase& c) -> bool {
              const double product = std::exp(c.r * c.tau) * std::exp(-c.q * c.tau);
              return !SameDouble(product * c.S, ContYieldModel(c));
            }),
            0);
}

}  // namespace
