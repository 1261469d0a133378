// The compounding and rate conversion rows (row.hpp), in pyquorvant.rates's order; the surface
// they hold is fixed, as equity.hpp says.
#pragma once

#include "formulas/row.hpp"
#include "quorvant/rates.hpp"
#include "steps/rates.hpp"

namespace quorvant::formulas::rates {

namespace fn = quorvant::rates;
namespace st = steps::rates;

struct compound_discrete {
  static constexpr const char* name = "compound_discrete";
  static constexpr const char* summary = "Calculate compound interest with discrete compounding";
  static constexpr Param params[] = {{"p0"}, {"r"}, {"m"}, {"years"}};
  static constexpr auto function = &fn::compound_discrete;
  template <class Libm = steps::CLibm>
  static constexpr auto step = &st::compound_discrete<Libm>;
};

struct compound_continuous {
  static constexpr const char* name = "compound_continuous";
  static constexpr const char* summary = "Calculate compound interest with continuous compounding";
  static constexpr Param params[] = {{"p0"}, {"r"}, {"t"}};
  static constexpr auto function = &fn::compound_continuous;
  template <class Libm = steps::CLibm>
  static constexpr auto step = &st::compound_continuous<Libm>;
};

struct roll_forward_cont {
  static constexpr const char* name = "roll_forward_cont";
  static constexpr const char* summary =
      "Roll a value forward in time using continuous compounding";
  static constexpr Param params[] = {{"P_t"}, {"r"}, {"tau"}};
  static constexpr auto function = &fn::roll_forward_cont;
  template <class Libm = steps::CLibm>
  static constexpr auto step = &st::roll_forward_cont<Libm>;
};

struct roll_back_cont {
  static constexpr const char* name = "roll_back_cont";
  static constexpr const char* summary =
      "Discount a value back in time using continuous compounding";
  static constexpr Param params[] = {{"P_t"}, {"r"}, {"tau"}};
  static constexpr auto function = &fn::roll_back_cont;
  template <class Libm = steps::CLibm>
  static constexpr auto step = &st::roll_back_cont<Libm>;
};

struct nominal_to_continuous {
  static constexpr const char* name = "nominal_to_continuous";
  static constexpr const char* summary =
      "Convert nominal (discrete) interest rate to continuous compounding rate";
  static constexpr Param params[] = {{"R"}, {"m"}};
  static constexpr auto function = &fn::nominal_to_continuous;
  template <class Libm = steps::CLibm>
  static constexpr auto step = &st::nominal_to_continuous<Libm>;
};

struct continuous_to_nominal {
  static constexpr const char* name = "continuous_to_nominal";
  static constexpr const char* summary =
      "Convert continuous compounding rate to nominal (discrete) interest rate";
  static constexpr Param params[] = {{"r"}, {"m"}};
  static constexpr auto function = &fn::continuous_to_nominal;
  template <class Libm = steps::CLibm>
  static constexpr auto step = &st::continuous_to_nominal<Libm>;
};

struct table : Table<compound_discrete, compound_continuous, roll_forward_cont, roll_back_cont,
                     nominal_to_continuous, continuous_to_nominal> {
  static constexpr const char* group = "rates";
};

}  // namespace quorvant::formulas::rates
