// pyquorvant_ufunc.equity: one row per formula, in pyquorvant.equity's order.
#include "lanes/loop.hpp"
#include "steps/equity.hpp"
#include "ufunc.hpp"

namespace quorvant::ufunc {

using lanes::LaneLibm;
using lanes::LaneLibm8;
namespace eq = steps::equity;

const Table equity = {
    entry<eq::market_cap<>>("market_cap"),
    entry<eq::ownership_fraction<>>("ownership_fraction"),
    entry<eq::return_simple<>>("return_simple"),
    entry<eq::index_price_weighted<Row>>("index_price_weighted"),
    entry<eq::index_cap_weighted<Row>>("index_cap_weighted"),
    lane_entry<eq::index_value_line_geo<Row>, eq::index_value_line_geo<Row4, LaneLibm>>(
        "index_value_line_geo"),
    entry<eq::index_value_line_arith<Row>>("index_value_line_arith"),
    lane_entry<eq::profit_simple<>, eq::profit_simple<LaneLibm>, eq::profit_simple<LaneLibm8>>(
        "profit_simple"),
    lane_entry<eq::profit_with_costs<>, eq::profit_with_costs<LaneLibm>,
               eq::profit_with_costs<LaneLibm8>>("profit_with_costs"),
    entry<eq::ddm_single_period<>>("ddm_single_period"),
    lane_entry<eq::ddm_multi_period<Row>, eq::ddm_multi_period<Row4, LaneLibm>>("ddm_multi_period"),
    lane_entry<eq::ddm_infinite<Row>, eq::ddm_infinite<Row4, LaneLibm>>("ddm_infinite"),
    entry<eq::cost_of_equity<>>("cost_of_equity"),
    entry<eq::ddm_gordon_growth<>>("ddm_gordon_growth"),
};

}  // namespace quorvant::ufunc
