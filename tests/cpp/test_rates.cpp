// Rates group: discrete compounding through one pow of the floating-point exponent m * years,
// continuous rolling by multiplication only, and rate conversions that round 1 + R / m before the
// logarithm and subtract 1 after the exponential.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <ostream>

#include "ieee.hpp"
#include "quorvant/rates.hpp"

namespace {

namespace rt = quorvant::rates;
using quorvant::testing::CaseName;
using quorvant::testing::ExactCase;
using quorvant::testing::kInf;
using quorvant::testing::kNaN;
using quorvant::testing::SameDouble;

class RatesExact : public ::testing::TestWithParam<ExactCase> {};

TEST_P(RatesExact, Bits) {
  const ExactCase& c = GetParam();
  EXPECT_TRUE(SameDouble(c.want, c.call()));
}

template <class Case, std::size_t N, class Pred>
std::ptrdiff_t CountCases(const Case (&cases)[N], Pred pred) {
  return std::count_if(std::begin(cases), std::end(cases), pred);
}

// ---------------------------------------------------------------------------------------------
// Discrete compounding

// pow(x, +-0) is 1 for every x, NaN included; pow(1, y) is 1 for every y, NaN included;
// pow(+0, y) is +0 for y > 0 and +inf for y < 0; a negative base needs a whole exponent.
INSTANTIATE_TEST_SUITE_P(
    CompoundDiscrete, RatesExact,
    ::testing::Values(
        ExactCase{"ZeroYears", [] { return rt::compound_discrete(1000.0, 0.05, 12, 0.0); }, 1000.0},
        ExactCase{"ZeroYearsNaNRate", [] { return rt::compound_discrete(1000.0, kNaN, 12, 0.0); },
                  1000.0},
        ExactCase{"ZeroRateInfiniteYears",
                  [] { return rt::compound_discrete(1000.0, 0.0, 12, kInf); }, 1000.0},
        ExactCase{"ZeroRateNaNYears", [] { return rt::compound_discrete(1000.0, 0.0, 12, kNaN); },
                  1000.0},
        // r / 0 is infinite, but the exponent 0 * years is a zero.
        ExactCase{"ZeroFrequency", [] { return rt::compound_discrete(1000.0, 0.05, 0, 2.0); },
                  1000.0},
        ExactCase{"ZeroFrequencyNegativeYears",
                  [] { return rt::compound_discrete(1000.0, 0.05, 0, -2.0); }, 1000.0},
        ExactCase{"ZeroFrequencyZeroRate",
                  [] { return rt::compound_discrete(1000.0, 0.0, 0, 2.0); }, 1000.0},
        ExactCase{"ZeroFrequencyInfiniteYears",
                  [] { return rt::compound_discrete(1000.0, 0.05, 0, kInf); }, kNaN},
        ExactCase{"ZeroFrequencyNaNYears",
                  [] { return rt::compound_discrete(1000.0, 0.05, 0, kNaN); }, kNaN},
        ExactCase{"BaseZero", [] { return rt::compound_discrete(1000.0, -12.0, 12, 2.0); }, 0.0},
        ExactCase{"BaseZeroNegativeAmount",
                  [] { return rt::compound_discrete(-1000.0, -12.0, 12, 2.0); }, -0.0},
        ExactCase{"BaseZeroNegativeYears",
                  [] { return rt::compound_discrete(1000.0, -12.0, 12, -2.0); }, kInf},
        ExactCase{"BaseZeroNegativeYearsNegativeAmount",
                  [] { return rt::compound_discrete(-1000.0, -12.0, 12, -2.0); }, -kInf},
        ExactCase{"NegativeBaseFractionalExponent",
                  [] { return rt::compound_discrete(1000.0, -36.0, 12, 0.125); }, kNaN},
        ExactCase{"NaNAmount", [] { return rt::compound_discrete(kNaN, 0.05, 12, 2.0); }, kNaN}),
    CaseName());

struct DiscreteCase {
  const char* name;
  double p0, r;
  int m;
  double years;
};

void PrintTo(const DiscreteCase& c, std::ostream* os) { *os << c.name; }

double DiscreteModel(const DiscreteCase& c) {
  const double mm = static_cast<double>(c.m);
  const double a = c.r / mm;
  const double b = a + 1.0;
  const double y = mm * c.years;
  const double g = std::pow(b, y);
  return g * c.p0;
}

// Several rows are where (m + r) / m rounds to a different base than r / m + 1 and pow keeps
// the difference; RateAboveFrequency makes r / m large enough for its own rounding to reach the
// base.
const DiscreteCase kDiscreteCases[] = {
    {"Monthly", 1000.0, 0.05, 12, 2.0},
    {"ThreeTimesAYear", 1000.0, 0.07, 3, 2.0},
    {"Daily", 1000.0, 0.03, 365, 2.0},
    {"DailyBanker", 1000.0, 0.09, 360, 2.0},
    {"MonthlyHighRate", 1000.0, 0.11, 12, 2.0},
    {"MonthlyLowRate", 1000.0, 0.021, 12, 2.0},
    {"FractionalExponent", 500.0, 0.05, 4, 0.3},
    {"RateAboveFrequency", 1000.0, 2.9, 3, 2.0},
    {"NegativeFrequency", 1000.0, 0.05, -12, 2.0},
    {"NegativeBaseWholeExponent", 1000.0, -36.0, 12, 0.25},
    {"LargestFrequency", 1000.0, 0.05, INT_MAX, 1.0},
    {"SmallestFrequency", 1000.0, 0.05, INT_MIN, 1.0},
};

class CompoundDiscrete : public ::testing::TestWithParam<DiscreteCase> {};

TEST_P(CompoundDiscrete, MatchesModel) {
  const DiscreteCase& c = GetParam();
  EXPECT_TRUE(SameDouble(DiscreteModel(c), rt::compound_discrete(c.p0, c.r, c.m, c.years)));
}

// m = 1 divides by one and multiplies by one, and m = -1 only flips signs: both are exact, so
// the result is one pow of (1 + r) or (1 - r) whatever the inputs.
TEST_P(CompoundDiscrete, UnitFrequencies) {
  const DiscreteCase& c = GetParam();
  const double grown = 1.0 + c.r;
  EXPECT_TRUE(
      SameDouble(std::pow(grown, c.years) * c.p0, rt::compound_discrete(c.p0, c.r, 1, c.years)));
  const double shrunk = 1.0 - c.r;
  const double flipped = -c.years;
  EXPECT_TRUE(
      SameDouble(std::pow(shrunk, flipped) * c.p0, rt::compound_discrete(c.p0, c.r, -1, c.years)));
}

INSTANTIATE_TEST_SUITE_P(Model, CompoundDiscrete, ::testing::ValuesIn(kDiscreteCases), CaseName());

// ---------------------------------------------------------------------------------------------
// Continuous growth and discounting

INSTANTIATE_TEST_SUITE_P(
    ContinuousGrowth, RatesExact,
    ::testing::Values(
        ExactCase{"CompoundZeroTime", [] { return rt::compound_continuous(1000.0, 0.05, 0.0); },
                  1000.0},
        ExactCase{"CompoundZeroRate", [] { return rt::compound_continuous(1000.0, 0.0, -4.0); },
                  1000.0},
        ExactCase{"RollForwardZeroTau", [] { return rt::roll_forward_cont(1000.0, 0.05, 0.0); },
                  1000.0},
        ExactCase{"RollBackZeroTau", [] { return rt::roll_back_cont(1000.0, 0.05, 0.0); }, 1000.0},
        ExactCase{"RollBackZeroRate", [] { return rt::roll_back_cont(1000.0, 0.0, 3.0); }, 1000.0},
        ExactCase{"CompoundOverflow", [] { return rt::compound_continuous(1000.0, 800.0, 1.0); },
                  kInf},
        ExactCase{"CompoundOverflowNegativeAmount",
                  [] { return rt::compound_continuous(-1000.0, 800.0, 1.0); }, -kInf},
        ExactCase{"CompoundOverflowZeroAmount",
                  [] { return rt::compound_continuous(0.0, 800.0, 1.0); }, kNaN},
        ExactCase{"CompoundUnderflow", [] { return rt::compound_continuous(1000.0, -800.0, 1.0); },
                  0.0},
        ExactCase{"RollBackOverflow", [] { return rt::roll_back_cont(1000.0, -800.0, 1.0); }, kInf},
        ExactCase{"RollBackOverflowZeroAmount", [] { return rt::roll_back_cont(0.0, -800.0, 1.0); },
                  kNaN},
        ExactCase{"RollBackUnderflow", [] { return rt::roll_back_cont(1000.0, 800.0, 1.0); }, 0.0},
        ExactCase{"RollBackUnderflowNegativeAmount",
                  [] { return rt::roll_back_cont(-1000.0, 800.0, 1.0); }, -0.0},
        ExactCase{"RollBackInfiniteRateZeroTau",
                  [] { return rt::roll_back_cont(1000.0, kInf, 0.0); }, kNaN},
        ExactCase{"RollForwardInfiniteTauZeroRate",
                  [] { return rt::roll_forward_cont(1000.0, 0.0, kInf); }, kNaN}),
    CaseName());

struct RollCase {
  const char* name;
  double P_t, r, tau;
};

void PrintTo(const RollCase& c, std::ostream* os) { *os << c.name; }

double GrowModel(const RollCase& c) {
  const double x = c.r * c.tau;
  const double growth = std::exp(x);
  return growth * c.P_t;
}

// Multiplied by the exponential of the negated exponent, never divided by exp(r * tau).
double DiscountModel(const RollCase& c) {
  const double n = -c.r;
  const double x = n * c.tau;
  const double disc = std::exp(x);
  return disc * c.P_t;
}

// Each row lands on a different double when divided by exp(r * tau) instead.
const RollCase kRollCases[] = {
    {"OneYear", 1000.0, 0.05, 1.0},     {"TwoYears", 1000.0, 0.05, 2.0},
    {"Quarter", 1000.0, 0.05, 0.25},    {"HalfYear", 1000.0, 0.03, 0.5},
    {"TenYears", 1000.0, 0.03, 10.0},   {"HighRate", 1000.0, 0.07, 10.0},
    {"NegativeRate", 37.5, -0.03, 3.0}, {"NegativeAmount", -250.0, 0.1, 0.5},
};

class ContinuousRolls : public ::testing::TestWithParam<RollCase> {};

TEST_P(ContinuousRolls, GrowthMatchesModel) {
  const RollCase& c = GetParam();
  EXPECT_TRUE(SameDouble(GrowModel(c), rt::compound_continuous(c.P_t, c.r, c.tau)));
  EXPECT_TRUE(SameDouble(GrowModel(c), rt::roll_forward_cont(c.P_t, c.r, c.tau)));
}

TEST_P(ContinuousRolls, DiscountMatchesModel) {
  const RollCase& c = GetParam();
  EXPECT_TRUE(SameDouble(DiscountModel(c), rt::roll_back_cont(c.P_t, c.r, c.tau)));
}

INSTANTIATE_TEST_SUITE_P(Model, ContinuousRolls, ::testing::ValuesIn(kRollCases), CaseName());

// Negating r or tau is exact and rounding is symmetric, so all of these are one expression and
// agree to the bit, special values included.
const RollCase kRollIdentityCases[] = {
    {"OneYear", 1000.0, 0.05, 1.0},          {"NegativeTau", 1000.0, 0.07, -2.5},
    {"NegativeAmount", -1000.0, 0.05, 2.0},  {"NegativeZeroAmount", -0.0, 0.05, 2.0},
    {"NegativeZeroRate", 1000.0, -0.0, 2.0}, {"ZeroTau", 1000.0, 0.05, 0.0},
    {"NegativeZeroTau", 1000.0, 0.05, -0.0}, {"ExpOverflow", 1000.0, -800.0, 1.0},
    {"ExpUnderflow", -1000.0, 800.0, 1.0},   {"ExpOverflowZeroAmount", 0.0, 800.0, -1.0},
    {"InfiniteRate", 1000.0, kInf, 1.0},     {"NaNTau", 1000.0, 0.05, kNaN},
};

class ContinuousIdentities : public ::testing::TestWithParam<RollCase> {};

TEST_P(ContinuousIdentities, CompoundIsRollForward) {
  const RollCase& c = GetParam();
  EXPECT_TRUE(SameDouble(rt::roll_forward_cont(c.P_t, c.r, c.tau),
                         rt::compound_continuous(c.P_t, c.r, c.tau)));
}

TEST_P(ContinuousIdentities, RollBackIsRollForwardNegated) {
  const RollCase& c = GetParam();
  const double got = rt::roll_back_cont(c.P_t, c.r, c.tau);
  EXPECT_TRUE(SameDouble(rt::roll_forward_cont(c.P_t, -c.r, c.tau), got));
  EXPECT_TRUE(SameDouble(rt::roll_forward_cont(c.P_t, c.r, -c.tau), got));
}

INSTANTIATE_TEST_SUITE_P(Listed, ContinuousIdentities, ::testing::ValuesIn(kRollIdentityCases),
                         CaseName());

// ---------------------------------------------------------------------------------------------
// Rate conversion

// log(1) is +0, log(+-0) is -inf and the log of a negative is NaN. An infinite m makes R / m a
// zero, so the last step is zero times infinity rather than the limit R.
INSTANTIATE_TEST_SUITE_P(
    NominalToContinuous, RatesExact,
    ::testing::Values(
        ExactCase{"ZeroRate", [] { return rt::nominal_to_continuous(0.0, 12.0); }, 0.0},
        ExactCase{"ZeroRateNegativeFrequency", [] { return rt::nominal_to_continuous(0.0, -12.0); },
                  -0.0},
        ExactCase{"ZeroFrequency", [] { return rt::nominal_to_continuous(0.05, 0.0); }, kNaN},
        ExactCase{"NegativeZeroFrequency", [] { return rt::nominal_to_continuous(0.05, -0.0); },
                  kNaN},
        ExactCase{"NegativeRateZeroFrequency", [] { return rt::nominal_to_continuous(-0.05, 0.0); },
                  kNaN},
        ExactCase{"ZeroRateZeroFrequency", [] { return rt::nominal_to_continuous(0.0, 0.0); },
                  kNaN},
        ExactCase{"InfiniteFrequency", [] { return rt::nominal_to_continuous(0.05, kInf); }, kNaN},
        ExactCase{"NegativeInfiniteFrequency",
                  [] { return rt::nominal_to_continuous(0.05, -kInf); }, kNaN},
        ExactCase{"BaseZero", [] { return rt::nominal_to_continuous(-12.0, 12.0); }, -kInf},
        ExactCase{"BaseZeroNegativeFrequency",
                  [] { return rt::nominal_to_continuous(12.0, -12.0); }, kInf},
        ExactCase{"BaseBelowZero", [] { return rt::nominal_to_continuous(-24.0, 12.0); }, kNaN},
        ExactCase{"InfiniteRate", [] { return rt::nominal_to_continuous(kInf, 12.0); }, kInf},
        ExactCase{"NaNRate", [] { return rt::nominal_to_continuous(kNaN, 12.0); }, kNaN}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    ContinuousToNominal, RatesExact,
    ::testing::Values(
        ExactCase{"ZeroRate", [] { return rt::continuous_to_nominal(0.0, 12.0); }, 0.0},
        ExactCase{"ZeroRateNegativeFrequency", [] { return rt::continuous_to_nominal(0.0, -12.0); },
                  -0.0},
        ExactCase{"PositiveRateZeroFrequency", [] { return rt::continuous_to_nominal(0.05, 0.0); },
                  kNaN},
        // r / m is -inf, exp gives +0, and -1 times the zero m is a zero of the other sign.
        ExactCase{"NegativeRateZeroFrequency", [] { return rt::continuous_to_nominal(-0.05, 0.0); },
                  -0.0},
        ExactCase{"PositiveRateNegativeZeroFrequency",
                  [] { return rt::continuous_to_nominal(0.05, -0.0); }, 0.0},
        ExactCase{"NegativeRateNegativeZeroFrequency",
                  [] { return rt::continuous_to_nominal(-0.05, -0.0); }, kNaN},
        ExactCase{"ZeroRateZeroFrequency", [] { return rt::continuous_to_nominal(0.0, 0.0); },
                  kNaN},
        ExactCase{"InfiniteFrequency", [] { return rt::continuous_to_nominal(0.05, kInf); }, kNaN},
        ExactCase{"NegativeInfiniteFrequency",
                  [] { return rt::continuous_to_nominal(0.05, -kInf); }, kNaN},
        ExactCase{"ExpOverflow", [] { return rt::continuous_to_nominal(800.0, 1.0); }, kInf},
        ExactCase{"ExpOverflowNegativeFrequency",
                  [] { return rt::continuous_to_nominal(-800.0, -1.0); }, -kInf},
        ExactCase{"ExpUnderflowIsMinusFrequency",
                  [] { return rt::continuous_to_nominal(-800.0, 0.5); }, -0.5},
        ExactCase{"NaNRate", [] { return rt::continuous_to_nominal(kNaN, 12.0); }, kNaN}),
    CaseName());

struct ConversionCase {
  const char* name;
  double rate, m;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

double NominalToContinuousModel(const ConversionCase& c) {
  const double a = c.rate / c.m;
  const double b = a + 1.0;
  const double l = std::log(b);
  return l * c.m;
}

double ContinuousToNominalModel(const ConversionCase& c) {
  const double a = c.rate / c.m;
  const double e = std::exp(a);
  const double d = e - 1.0;
  return d * c.m;
}

// The tiny rates are where rounding 1 + R / m (or e^(r / m) before subtracting 1) dominates:
// for 1e-12 compounded daily the continuous rate is about 9.7256e-13, not 1e-12.
const ConversionCase kConversionCases[] = {
    {"Monthly", 0.05, 12.0},      {"Quarterly", 0.05, 4.0},      {"Daily", 0.1, 365.0},
    {"EveryTwoYears", 0.05, 0.5}, {"NegativeRate", -0.05, 12.0}, {"NegativeFrequency", 0.05, -12.0},
    {"TinyDaily", 1e-12, 365.0},  {"TinyMonthly", 1e-10, 12.0},
};

class RateConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(RateConversion, NominalToContinuousMatchesModel) {
  const ConversionCase& c = GetParam();
  EXPECT_TRUE(SameDouble(NominalToContinuousModel(c), rt::nominal_to_continuous(c.rate, c.m)));
}

TEST_P(RateConversion, ContinuousToNominalMatchesModel) {
  const ConversionCase& c = GetParam();
  EXPECT_TRUE(SameDouble(ContinuousToNominalModel(c), rt::continuous_to_nominal(c.rate, c.m)));
}

INSTANTIATE_TEST_SUITE_P(Model, RateConversion, ::testing::ValuesIn(kConversionCases), CaseName());

// ---------------------------------------------------------------------------------------------
// The model tables above only catch a wrong evaluation order if some case lands on a different
// double under it. The inputs were picked where they do with glibc; these keep that true on
// whichever libm runs the suite, instead of letting a table silently lose its teeth.

TEST(RatesOrderInputs, DiscreteBaseIsNotOneQuotient) {
  EXPECT_GT(CountCases(kDiscreteCases,
                       [](const DiscreteCase& c) -> bool {
                         const double mm = static_cast<double>(c.m);
                         const double base = (mm + c.r) / mm;
                         return !SameDouble(std::pow(base, mm * c.years) * c.p0, DiscreteModel(c));
                       }),
            0);
}

TEST(RatesOrderInputs, DiscreteWholeExponentIsNotALoop) {
  EXPECT_GT(CountCases(kDiscreteCases,
                       [](const DiscreteCase& c) -> bool {
                         const double mm = static_cast<double>(c.m);
                         const double y = mm * c.years;
                         if (y < 1.0 || y > 1000.0 || y != std::floor(y)) {
                           return false;
                         }
                         const double b = c.r / mm + 1.0;
                         double g = 1.0;
                         for (double k = 0.0; k < y; k = k + 1.0) {
                           g = g * b;
                         }
                         return !SameDouble(g * c.p0, DiscreteModel(c));
                       }),
            0);
}

TEST(RatesOrderInputs, RollBackIsNotADivision) {
  EXPECT_GT(CountCases(kRollCases,
                       [](const RollCase& c) -> bool {
                         const double divided = c.P_t / std::exp(c.r * c.tau);
                         return !SameDouble(divided, DiscountModel(c));
                       }),
            0);
}

TEST(RatesOrderInputs, NominalToContinuousIsNotLog1p) {
  EXPECT_GT(CountCases(kConversionCases,
                       [](const ConversionCase& c) -> bool {
                         const double exact = std::log1p(c.rate / c.m) * c.m;
                         return !SameDouble(exact, NominalToContinuousModel(c));
                       }),
            0);
}

TEST(RatesOrderInputs, ContinuousToNominalIsNotExpm1) {
  EXPECT_GT(CountCases(kConversionCases,
                       [](const ConversionCase& c) -> bool {
                         const double exact = std::expm1(c.rate / c.m) * c.m;
                         return !SameDouble(exact, ContinuousToNominalModel(c));
                       }),
            0);
}

}  // namespace
