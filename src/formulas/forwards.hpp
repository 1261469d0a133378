// The forward prices' rows (row.hpp), in pyquorvant.forwards's order; the surface they hold is
// fixed, as equity.hpp says.
#pragma once

#include "formulas/row.hpp"
#include "quorvant/forwards.hpp"
#include "steps/forwards.hpp"

namespace quorvant::formulas::forwards {

namespace fn = quorvant::forwards;
namespace st = steps::forwards;

struct forward_price_no_div {
  static constexpr const char* name = "forward_price_no_div";
  static constexpr const char* summary = "Calculate forward price for an asset with no dividends";
  static constexpr Param params[] = {{"S"}, {"r"}, {"tau"}};
  static constexpr auto function = &fn::forward_price_no_div;
  template <class Libm = steps::CLibm>
  static constexpr auto step = &st::forward_price_no_div<Libm>;
};

struct forward_price_with_div {
  static constexpr const char* name = "forward_price_with_div";
  static constexpr const char* summary =
      "Calculate forward price for an asset with known discrete dividend";
  static constexpr Param params[] = {{"S"}, {"D"}, {"r"}, {"tau"}};
  static constexpr auto function = &fn::forward_price_with_div;
  template <class Libm = steps::CLibm>
  static constexpr auto step = &st::forward_price_with_div<Libm>;
};

struct forward_price_cont_yield {
  static constexpr const char* name = "forward_price_cont_yield";
  static constexpr const char* summary =
      "Calculate forward price for an asset with continuous dividend yield";
  static constexpr Param params[] = {{"S"}, {"r"}, {"q"}, {"tau"}};
  static constexpr auto function = &fn::forward_price_cont_yield;
  template <class Libm = steps::CLibm>
  static constexpr auto step = &st::forward_price_cont_yield<Libm>;
};

struct table : Table<forward_price_no_div, forward_price_with_div, forward_price_cont_yield> {
  static constexpr const char* group = "forwards";
};

}  // namespace quorvant::formulas::forwards
