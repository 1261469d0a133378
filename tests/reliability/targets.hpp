// Every core function behind one calling convention, shared by the fuzzer and the thread stress
// program: a target takes its doubles, its int and its sequences from an Args and gives back an
// Outcome, the bits of its result or the message of the std::invalid_argument it threw. Any other
// exception is left to escape, so that the harness around it fails loudly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "quorvant/equity.hpp"
#include "quorvant/forwards.hpp"
#include "quorvant/options.hpp"
#include "quorvant/rates.hpp"

namespace quorvant::reliability {

inline constexpr int kMaxDoubles = 9;  // check_put_call_parity

struct Args {
  double x[kMaxDoubles] = {};  // the double parameters, in parameter order
  int m = 0;                   // compound_discrete only
  std::vector<double> a;       // the first sequence parameter
  std::vector<double> b;       // the second
};

struct Outcome {
  std::uint64_t bits[2] = {0, 0};  // a double, the pair (first, second), or a bool as 0 or 1
  bool threw = false;
  std::string message;

  // Bits, not values: NaN payloads and the sign of zero count.
  friend bool operator==(const Outcome& l, const Outcome& r) {
    return l.bits[0] == r.bits[0] && l.bits[1] == r.bits[1] && l.threw == r.threw &&
           l.message == r.message;
  }
  friend bool operator!=(const Outcome& l, const Outcome& r) { return !(l == r); }
};

inline std::uint64_t bits_of(double d) {
  std::uint64_t u = 0;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

inline void store(Outcome& o, double d) { o.bits[0] = bits_of(d); }
inline void store(Outcome& o, bool b) { o.bits[0] = b ? 1U : 0U; }
inline void store(Outcome& o, std::pair<double, double> p) {
  o.bits[0] = bits_of(p.first);
  o.bits[1] = bits_of(p.second);
}

template <class Call>
Outcome run(Call&& call) {
  Outcome o;
  try {
    store(o, call());
  } catch (const std::invalid_argument& e) {
    o.threw = true;
    o.message = e.what();
  }
  return o;
}

// The message a documented check must throw for these arguments, or "" when none applies.
using Refusal = std::string (*)(const Args&);

struct Target {
  const char* name;
  int doubles;
  bool has_int;
  int sequences;
  Outcome (*call)(const Args&);
  Refusal refusal;
};

inline std::string never(const Args& /*a*/) { return {}; }

inline std::string unpaired(const Args& a) {
  if (a.b.size() >= a.a.size()) {
    return {};
  }
  return "prices_prev has " + std::to_string(a.b.size()) + " elements, fewer than the " +
         std::to_string(a.a.size()) + " of prices_now";
}

namespace eq = quorvant::equity;
namespace op = quorvant::options;
namespace fw = quorvant::forwards;
namespace rt = quorvant::rates;

// x[i] is the i-th double parameter counted without the sequences and m; a and b are the
// sequences in parameter order.
#define QV_CALL(expr) [](const Args& a) { return run([&] { return expr; }); }

inline const Target kTargets[] = {
    {"equity.market_cap", 2, false, 0, QV_CALL(eq::market_cap(a.x[0], a.x[1])), never},
    {"equity.ownership_fraction", 2, false, 0, QV_CALL(eq::ownership_fraction(a.x[0], a.x[1])),
     [](const Args& a) {
       return std::string(a.x[1] <= 0.0 ? "shares_outstanding must be > 0" : "");
     }},
    {"equity.return_simple", 2, false, 0, QV_CALL(eq::return_simple(a.x[0], a.x[1])),
     [](const Args& a) {
       return std::string(a.x[1] == 0.0 ? "Previous price must be nonzero" : "");
     }},
    {"equity.index_price_weighted", 1, false, 1, QV_CALL(eq::index_price_weighted(a.a, a.x[0])),
     never},
    {"equity.index_cap_weighted", 2, false, 2,
     QV_CALL(eq::index_cap_weighted(a.x[0], a.a, a.b, a.x[1])), never},
    {"equity.index_value_line_geo", 1, false, 2,
     QV_CALL(eq::index_value_line_geo(a.x[0], a.a, a.b)), unpaired},
    {"equity.index_value_line_arith", 1, false, 2,
     QV_CALL(eq::index_value_line_arith(a.x[0], a.a, a.b)), unpaired},
    {"equity.profit_simple", 4, false, 0,
     QV_CALL(eq::profit_simple(a.x[0], a.x[1], a.x[2], a.x[3])), never},
    {"equity.profit_with_costs", 6, false, 0,
     QV_CALL(eq::profit_with_costs(a.x[0], a.x[1], a.x[2], a.x[3], a.x[4], a.x[5])), never},
    {"equity.ddm_single_period", 3, false, 0,
     QV_CALL(eq::ddm_single_period(a.x[0], a.x[1], a.x[2])), never},
    {"equity.ddm_multi_period", 2, false, 1, QV_CALL(eq::ddm_multi_period(a.a, a.x[0], a.x[1])),
     never},
    {"equity.ddm_infinite", 1, false, 1, QV_CALL(eq::ddm_infinite(a.a, a.x[0])), never},
    {"equity.cost_of_equity", 3, false, 0, QV_CALL(eq::cost_of_equity(a.x[0], a.x[1], a.x[2])),
     [](const Args& a) { return std::string(a.x[2] == 0.0 ? "S0 must be nonzero" : ""); }},
    {"equity.ddm_gordon_growth", 3, false, 0,
     QV_CALL(eq::ddm_gordon_growth(a.x[0], a.x[1], a.x[2])),
     [](const Args& a) { return std::string(a.x[2] >= a.x[1] ? "g must be less than r" : ""); }},
    {"options.payoff_call", 2, false, 0, QV_CALL(op::payoff_call(a.x[0], a.x[1])), never},
    {"options.payoff_put", 2, false, 0, QV_CALL(op::payoff_put(a.x[0], a.x[1])), never},
    {"options.payoff_asian_call", 2, false, 0, QV_CALL(op::payoff_asian_call(a.x[0], a.x[1])),
     never},
    {"options.payoff_binomial_call", 3, false, 0,
     QV_CALL(op::payoff_binomial_call(a.x[0], a.x[1], a.x[2])), never},
    {"options.hedge_ratio_binomial", 4, false, 0,
     QV_CALL(op::hedge_ratio_binomial(a.x[0], a.x[1], a.x[2], a.x[3])), never},
    {"options.loan_binomial", 5, false, 0,
     QV_CALL(op::loan_binomial(a.x[0], a.x[1], a.x[2], a.x[3], a.x[4])), never},
    {"options.price_binomial_one_period", 5, false, 0,
     QV_CALL(op::price_binomial_one_period(a.x[0], a.x[1], a.x[2], a.x[3], a.x[4])), never},
    {"options.price_risk_neutral_one_period", 7, false, 0,
     QV_CALL(
         op::price_risk_neutral_one_period(a.x[0], a.x[1], a.x[2], a.x[3], a.x[4], a.x[5], a.x[6])),
     never},
    {"options.check_put_call_parity", 9, false, 0,
     QV_CALL(op::check_put_call_parity(a.x[0], a.x[1], a.x[2], a.x[3], a.x[4], a.x[5], a.x[6],
                                       a.x[7], a.x[8])),
     never},
    {"options.profit_call", 5, false, 0,
     QV_CALL(op::profit_call(a.x[0], a.x[1], a.x[2], a.x[3], a.x[4])), never},
    {"forwards.forward_price_no_div", 3, false, 0,
     QV_CALL(fw::forward_price_no_div(a.x[0], a.x[1], a.x[2])), never},
    {"forwards.forward_price_with_div", 4, false, 0,
     QV_CALL(fw::forward_price_with_div(a.x[0], a.x[1], a.x[2], a.x[3])), never},
    {"forwards.forward_price_cont_yield", 4, false, 0,
     QV_CALL(fw::forward_price_cont_yield(a.x[0], a.x[1], a.x[2], a.x[3])), never},
    {"rates.compound_discrete", 3, true, 0,
     QV_CALL(rt::compound_discrete(a.x[0], a.x[1], a.m, a.x[2])), never},
    {"rates.compound_continuous", 3, false, 0,
     QV_CALL(rt::compound_continuous(a.x[0], a.x[1], a.x[2])), never},
    {"rates.roll_forward_cont", 3, false, 0, QV_CALL(rt::roll_forward_cont(a.x[0], a.x[1], a.x[2])),
     never},
    {"rates.roll_back_cont", 3, false, 0, QV_CALL(rt::roll_back_cont(a.x[0], a.x[1], a.x[2])),
     never},
    {"rates.nominal_to_continuous", 2, false, 0, QV_CALL(rt::nominal_to_continuous(a.x[0], a.x[1])),
     never},
    {"rates.continuous_to_nominal", 2, false, 0, QV_CALL(rt::continuous_to_nominal(a.x[0], a.x[1])),
     never},
};

#undef QV_CALL

inline constexpr std::size_t kTargetCount = sizeof kTargets / sizeof kTargets[0];

inline const Target* find_target(const std::string& name) {
  for (const Target& t : kTargets) {
    if (name == t.name) {
      return &t;
    }
  }
  return nullptr;
}

}  // namespace quorvant::reliability
