// pyquorvant.equity: one row per core function, in registration order.
#include "bindings.hpp"
#include "quorvant/equity.hpp"

namespace py = pybind11;

void quorvant::bindings::register_equity(py::module_& m) {
  namespace eq = quorvant::equity;
  m.def("market_cap", &eq::market_cap, "Calculate the market capitalization of a company",
        py::arg("shares_outstanding"), py::arg("price"));
  m.def("ownership_fraction", &eq::ownership_fraction,
        "Calculate the ownership fraction for a given number of shares", py::arg("shares_owned"),
        py::arg("shares_outstanding"));
  m.def("return_simple", &eq::return_simple,
        "How much did this stock gain/lose relative to its previous price?", py::arg("Pt"),
        py::arg("Pt_prev"));
  m.def("index_price_weighted", &eq::index_price_weighted, "Calculate price-weighted index value",
        py::arg("prices"), py::arg("D"));
  m.def("index_cap_weighted", &eq::index_cap_weighted,
        "Calculate capitalization-weighted index value", py::arg("prev_index"), py::arg("caps_now"),
        py::arg("caps_prev"), py::arg("J") = 0.0);
  m.def("index_value_line_geo", &eq::index_value_line_geo, "Calculate Value Line geometric index",
        py::arg("prev_index"), py::arg("prices_now"), py::arg("prices_prev"));
  m.def("index_value_line_arith", &eq::index_value_line_arith,
        "Calculate Value Line arithmetic index", py::arg("prev_index"), py::arg("prices_now"),
        py::arg("prices_prev"));
  m.def("profit_simple", &eq::profit_simple,
        "Calculate simple profit from holding a stock position", py::arg("S0"), py::arg("ST"),
        py::arg("r"), py::arg("tau"));
  m.def("profit_with_costs", &eq::profit_with_costs,
        "Calculate profit from holding a stock position with transaction costs and dividends",
        py::arg("S0"), py::arg("ST"), py::arg("r"), py::arg("tau"), py::arg("D_tau"),
        py::arg("C0"));
  m.def("ddm_single_period", &eq::ddm_single_period, "Single-period dividend discount model",
        py::arg("D1"), py::arg("S1"), py::arg("r"));
  m.def("ddm_multi_period", &eq::ddm_multi_period,
        "Multi-period dividend discount model with terminal value", py::arg("dividends"),
        py::arg("ST"), py::arg("r"));
  m.def("ddm_infinite", &eq::ddm_infinite, "Infinite-period dividend discount model (perpetuity)",
        py::arg("dividends"), py::arg("r"));
  m.def("cost_of_equity", &eq::cost_of_equity,
        "Calculate cost of equity using dividend growth model", py::arg("D1"), py::arg("S1"),
        py::arg("S0"));
  m.def("ddm_gordon_growth", &eq::ddm_gordon_growth,
        "Gordon growth model for dividend discount valuation", py::arg("D1"), py::arg("r"),
        py::arg("g"));
}
