// Bit-level comparison of doubles for the core tests: NaN equals NaN, +0.0 differs from -0.0.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

namespace quorvant::testing {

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
    return ::testing::AssertionFailure() << "message \"" << e.what() << "\", want \"" << message
                                         << "\"";
  }
  return ::testing::AssertionFailure() << "no std::invalid_argument thrown";
}

}  // namespace quorvant::testing
