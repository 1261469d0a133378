// pyquorvant.options: one row per core function, in registration order (profit_call last).
#include <limits>

#include "bindings.hpp"
#include "quorvant/options.hpp"

namespace py = pybind11;

// Binds the option payoff, binomial, parity and profit functions to Python, adding no computation
// of its own. Nothing is kept between calls: price_binomial_one_period takes Delta and B_hat as
// plain arguments, so the Python caller must supply them itself.
void quorvant::bindings::register_options(py::module_& m) {
  namespace op = quorvant::options;
  m.def("payoff_call", &op::payoff_call,
        "Calculate the payoff of a European call option at expiration", py::arg("ST"),
        py::arg("K"));
  m.def("payoff_put", &op::payoff_put,
        "Calculate the payoff of a European put option at expiration", py::arg("ST"), py::arg("K"));
  m.def("payoff_asian_call", &op::payoff_asian_call,
        "Calculate the payoff of an Asian call option at expiration", py::arg("average_price"),
        py::arg("K"));
  m.def("payoff_binomial_call", &op::payoff_binomial_call,
        "Calculate call option payoffs in up and down states for binomial model", py::arg("Su"),
        py::arg("Sd"), py::arg("K"));
  // Cu and Cd come before Su and Sd here and in loan_binomial, but after them in
  // price_risk_neutral_one_period. A positional caller who assumes one order for all three mixes
  // up the inputs without a type error.
  m.def("hedge_ratio_binomial", &op::hedge_ratio_binomial,
        "Calculate hedge ratio (delta) for binomial option model", py::arg("Cu"), py::arg("Cd"),
        py::arg("Su"), py::arg("Sd"));
  m.def("loan_binomial", &op::loan_binomial,
        "Calculate loan amount needed for binomial replication strategy", py::arg("Cu"),
        py::arg("Cd"), py::arg("Su"), py::arg("Sd"), py::arg("r"));
  // tau stands last so that a call may stop after r and run with 1.0.
  m.def("price_binomial_one_period", &op::price_binomial_one_period,
        "Price option using one-period binomial replication", py::arg("S0"), py::arg("Delta"),
        py::arg("B_hat"), py::arg("r"), py::arg("tau") = 1.0);
  m.def("price_risk_neutral_one_period", &op::price_risk_neutral_one_period,
        "Price option using risk-neutral valuation in one-period binomial model", py::arg("S0"),
        py::arg("Su"), py::arg("Sd"), py::arg("Cu"), py::arg("Cd"), py::arg("r"),
        py::arg("tau") = 1.0);
  // A NaN q means "no yield": the default, and any NaN a caller passes.
  m.def("check_put_call_parity", &op::check_put_call_parity,
        "Check if put-call parity relationship holds within tolerance", py::arg("C"), py::arg("P"),
        py::arg("S"), py::arg("K"), py::arg("r"), py::arg("tau"), py::arg("D") = 0.0,
        py::arg("q") = std::numeric_limits<double>::quiet_NaN(), py::arg("tol") = 1e-8);
  // No defaults here: r and tau must both be passed, although the one-period pricing rows let tau
  // be omitted.
  m.def("profit_call", &op::profit_call,
        "Calculate profit/loss from holding a call option to expiration", py::arg("ST"),
        py::arg("K"), py::arg("premium"), py::arg("r"), py::arg("tau"));
}
