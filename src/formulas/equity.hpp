// The equity formulas' rows (row.hpp), in pyquorvant.equity's order. Names, parameters, defaults
// and summaries are pyquorvant's fixed surface, which the array module, the stubs and the
// reference read back: not to be tidied.
#pragma once

#include "formulas/row.hpp"
#include "quorvant/equity.hpp"
#include "steps/equity.hpp"

namespace quorvant::formulas::equity {

namespace fn = quorvant::equity;
namespace st = steps::equity;

struct market_cap {
  static constexpr const char* name = "market_cap";
  static constexpr const char* summary = "Calculate the market capitalization of a company";
  static constexpr Param params[] = {{"shares_outstanding"}, {"price"}};
  static constexpr auto function = &fn::market_cap;
  static constexpr auto step = &st::market_cap<>;
};

struct ownership_fraction {
  static constexpr const char* name = "ownership_fraction";
  static constexpr const char* summary =
      "Calculate the ownership fraction for a given number of shares";
  static constexpr Param params[] = {{"shares_owned"}, {"shares_outstanding"}};
  static constexpr auto function = &fn::ownership_fraction;
  static constexpr auto step = &st::ownership_fraction<>;
};

struct return_simple {
  static constexpr const char* name = "return_simple";
  static constexpr const char* summary =
      "How much did this stock gain/lose relative to its previous price?";
  static constexpr Param params[] = {{"Pt"}, {"Pt_prev"}};
  static constexpr auto function = &fn::return_simple;
  static constexpr auto step = &st::return_simple<>;
};

struct index_price_weighted {
  static constexpr const char* name = "index_price_weighted";
  static constexpr const char* summary = "Calculate price-weighted index value";
  static constexpr Param params[] = {{"prices"}, {"D"}};
  static constexpr auto function = &fn::index_price_weighted;
  template <class Seq>
  static constexpr auto step = &st::index_price_weighted<Seq>;
};

struct index_cap_weighted {
  static constexpr const char* name = "index_cap_weighted";
  static constexpr const char* summary = "Calculate capitalization-weighted index value";
  static constexpr Param params[] = {{"prev_index"}, {"caps_now"}, {"caps_prev"}, {"J", 0.0}};
  static constexpr auto function = &fn::index_cap_weighted;
  template <class Seq>
  static constexpr auto step = &st::index_cap_weighted<Seq>;
};

struct index_value_line_geo {
  static constexpr const char* name = "index_value_line_geo";
  static constexpr const char* summary = "Calculate Value Line geometric index";
  static constexpr Param params[] = {{"prev_index"}, {"prices_now"}, {"prices_prev"}};
  static constexpr auto function = &fn::index_value_line_geo;
  template <class Seq, class Libm = steps::CLibm>
  static constexpr auto step = &st::index_value_line_geo<Seq, Libm>;
};

struct index_value_line_arith {
  static constexpr const char* name = "index_value_line_arith";
  static constexpr const char* summary = "Calculate Value Line arithmetic index";
  static constexpr Param params[] = {{"prev_index"}, {"prices_now"}, {"prices_prev"}};
  static constexpr auto function = &fn::index_value_line_arith;
  template <class Seq>
  static constexpr auto step = &st::index_value_line_arith<Seq>;
};

struct profit_simple {
  static constexpr const char* name = "profit_simple";
  static constexpr const char* summary = "Calculate simple profit from holding a stock position";
  static constexpr Param params[] = {{"S0"}, {"ST"}, {"r"}, {"tau"}};
  static constexpr auto function = &fn::profit_simple;
  template <class Libm = steps::CLibm>
  static constexpr auto step = &st::profit_simple<Libm>;
};

struct profit_with_costs {
  static constexpr const char* name = "profit_with_costs";
  static constexpr const char* summary =
      "Calculate profit from holding a stock position with transaction costs and dividends";
  static constexpr Param params[] = {{"S0"}, {"ST"}, {"r"}, {"tau"}, {"D_tau"}, {"C0"}};
  static constexpr auto function = &fn::profit_with_costs;
  template <class Libm = steps::CLibm>
  static constexpr auto step = &st::profit_with_costs<Libm>;
};

struct ddm_single_period {
  static constexpr const char* name = "ddm_single_period";
  static constexpr const char* summary = "Single-period dividend discount model";
  static constexpr Param params[] = {{"D1"}, {"S1"}, {"r"}};
  static constexpr auto function = &fn::ddm_single_period;
  static constexpr auto step = &st::ddm_single_period<>;
};

struct ddm_multi_period {
  static constexpr const char* name = "ddm_multi_period";
  static constexpr const char* summary = "Multi-period dividend discount model with terminal value";
  static constexpr Param params[] = {{"dividends"}, {"ST"}, {"r"}};
  static constexpr auto function = &fn::ddm_multi_period;
  template <class Seq, class Libm = steps::CLibm>
  static constexpr auto step = &st::ddm_multi_period<Seq, Libm>;
};

struct ddm_infinite {
  static constexpr const char* name = "ddm_infinite";
  static constexpr const char* summary = "Infinite-period dividend discount model (perpetuity)";
  static constexpr Param params[] = {{"dividends"}, {"r"}};
  static constexpr auto function = &fn::ddm_infinite;
  template <class Seq, class Libm = steps::CLibm>
  static constexpr auto step = &st::ddm_infinite<Seq, Libm>;
};

struct cost_of_equity {
  static constexpr const char* name = "cost_of_equity";
  static constexpr const char* summary = "Calculate cost of equity using dividend growth model";
  static constexpr Param params[] = {{"D1"}, {"S1"}, {"S0"}};
  static constexpr auto function = &fn::cost_of_equity;
  static constexpr auto step = &st::cost_of_equity<>;
};

struct ddm_gordon_growth {
  static constexpr const char* name = "ddm_gordon_growth";
  static constexpr const char* summary = "Gordon growth model for dividend discount valuation";
  static constexpr Param params[] = {{"D1"}, {"r"}, {"g"}};
  static constexpr auto function = &fn::ddm_gordon_growth;
  static constexpr auto step = &st::ddm_gordon_growth<>;
};

struct table
    : Table<market_cap, ownership_fraction, return_simple, index_price_weighted, index_cap_weighted,
            index_value_line_geo, index_value_line_arith, profit_simple, profit_with_costs,
            ddm_single_period, ddm_multi_period, ddm_infinite, cost_of_equity, ddm_gordon_growth> {
  static constexpr const char* group = "equity";
};

}  // namespace quorvant::formulas::equity
