// pyquorvant_ufunc.equity: one row per formula, in pyquorvant.equity's order.
#include "lanes/loop.hpp"
#include "steps/equity.hpp"
#include "ufunc.hpp"

namespace quorvant::ufunc {

using lanes::LaneLibm;
namespace eq = steps::equity;

const Table equity = {
    row<eq::market_cap>("market_cap"),
    row<eq::ownership_fraction>("ownership_fraction"),
    row<eq::return_simple>("return_simple"),
    row<eq::index_price_weighted<Row>>("index_price_weighted"),
    row<eq::index_cap_weighted<Row>>("index_cap_weighted"),
    lane_row<eq::index_value_line_geo<Row>, eq::index_value_line_geo<Row4, LaneLibm>>(
        "index_value_line_geo"),
    row<eq::index_value_line_arith<Row>>("index_value_line_arith"),
    lane_row<eq::profit_simple<>, eq::profit_simple<LaneLibm>>("profit_simple"),
    lane_row<eq::profit_with_costs<>, eq::profit_with_costs<LaneLibm>>("profit_with_costs"),
    row<eq::ddm_single_period>("ddm_single_period"),
    lane_row<eq::ddm_multi_period<Row>, eq::ddm_multi_period<Row4, LaneLibm>>("ddm_multi_period"),
    lane_row<eq::ddm_infinite<Row>, eq::ddm_infinite<Row4, LaneLibm>>("ddm_infinite"),
    row<eq::cost_of_equity>("cost_of_equity"),
    row<eq::ddm_gordon_growth>("ddm_gordon_growth"),
};

}  // namespace quorvant::ufunc
