// Bit-level comparison of doubles for the core tests: NaN equals NaN, +0.0 differs from -0.0.
#pragma once

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace quorvant::testing {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// Name generator for INSTANTIATE_TEST_SUITE_P: each case is named by its `name` field, so a
// failure reads Prefix/Suite.Test/CaseName instead of a bare index.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
    return param.param.name;
  }
};

// A call whose result is known to the bit without a model of the formula: a value that the
// evaluation order pins, an IEEE-754 special value, or arithmetic that is exact.
struct ExactCase {
  const char* name;
  std::function<double()> call;
  double want;
};

inline void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

inline ::testing::AssertionResult SameDouble(double want, double got) {
  if (std::isnan(want) ? std::isnan(got) : want == got && std::signbit(want) == std::signbit(got)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << std::hexfloat << "want " << want << ", got " << got;
}

// Succeeds when call throws std::invalid_argument whose what() is exactly message.
inline ::testing::AssertionResult ThrowsInvalid(const std::function<void()>& call,
                                                const std::string& message) {
  try {
    call();
  } catch (const std::invalid_argument& e) {
    if (message == e.what()) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "message \"" << e.what() << "\", want \"" << message << "\"";
  }
  return ::testing::AssertionFailure() << "no std::invalid_argument thrown";
}

// A call that must leave every floating-point exception flag clear: numpy reports the flags an
// array loop raises as warnings, so a quiet scalar step is a quiet array.
struct QuietCase {
  const char* name;
  std::function<void()> call;
};

inline void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

// Sink keeps a result there, so that the call computing it cannot be left out.
inline volatile double sunk = 0.0;
inline void Sink(double value) { sunk = value; }

inline ::testing::AssertionResult RaisesNoFlag(const std::function<void()>& call) {
  std::feclearexcept(FE_ALL_EXCEPT);
  call();
  const int raised = std::fetestexcept(FE_ALL_EXCEPT);
  if (raised == 0) {
    return ::testing::AssertionSuccess();
  }
  auto failure = ::testing::AssertionFailure() << "raised";
  const std::pair<int, const char*> names[] = {{FE_INVALID, " FE_INVALID"},
                                               {FE_DIVBYZERO, " FE_DIVBYZERO"},
                                               {FE_OVERFLOW, " FE_OVERFLOW"},
                                               {FE_UNDERFLOW, " FE_UNDERFLOW"},
                                               {FE_INEXACT, " FE_INEXACT"}};
  for (const auto& [flag, name] : names) {
    if ((raised & flag) != 0) {
      failure << name;
    }
  }
  return failure;
}

}  // namespace quorvant::testing
