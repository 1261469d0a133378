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
#include <tuple>
#include <type_traits>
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

// Where each parameter of a core function comes from, by its C++ type: the i-th double from x,
// the int from m, the first sequence from a and the second from b.
template <class P>
inline constexpr bool kIsDouble = std::is_same_v<P, double>;
template <class P>
inline constexpr bool kIsSequence = std::is_same_v<P, const std::vector<double>&>;

// How many of the first `before` parameters are of the kind `is` picks.
template <std::size_t N>
constexpr int count_before(const bool (&is)[N], std::size_t before) {
  int n = 0;
  for (std::size_t i = 0; i < before; ++i) {
    n += is[i] ? 1 : 0;
  }
  return n;
}

template <class... P>
struct Shape {
  static constexpr bool kDoubles[] = {kIsDouble<P>..., false};
  static constexpr bool kSequences[] = {kIsSequence<P>..., false};
  static constexpr bool kInts[] = {std::is_same_v<P, int>..., false};
  static_assert(((kIsDouble<P> || kIsSequence<P> || std::is_same_v<P, int>)&&...),
                "a parameter that is neither a double, the int m nor a sequence");

  template <std::size_t I>
  static decltype(auto) argument(const Args& a) {
    using Param = std::tuple_element_t<I, std::tuple<P...>>;
    if constexpr (kIsDouble<Param>) {
      return a.x[count_before(kDoubles, I)];
    } else if constexpr (kIsSequence<Param>) {
      return count_before(kSequences, I) == 0 ? a.a : a.b;
    } else {
      return a.m;
    }
  }
};

template <auto F, class... P, std::size_t... I>
Outcome call_with(const Args& a, std::index_sequence<I...> /*unused*/) {
  return run([&] { return F(Shape<P...>::template argument<I>(a)...); });
}

template <auto F, class... P>
Outcome call(const Args& a) {
  return call_with<F, P...>(a, std::index_sequence_for<P...>{});
}

// A target of the function F, named group.name: its parameters counted from its type.
template <auto F, class R, class... P>
constexpr Target target_of(const char* name, R (* /*unused*/)(P...), Refusal refusal) {
  using S = Shape<P...>;
  return {name,
          count_before(S::kDoubles, sizeof...(P)),
          count_before(S::kInts, sizeof...(P)) == 1,
          count_before(S::kSequences, sizeof...(P)),
          &call<F, P...>,
          refusal};
}

template <auto F>
constexpr Target target(const char* name, Refusal refusal = never) {
  return target_of<F>(name, F, refusal);
}

namespace eq = quorvant::equity;
namespace op = quorvant::options;
namespace fw = quorvant::forwards;
namespace rt = quorvant::rates;

// The refusals are the documented checks, written here again as the oracle of the fuzzer: a
// function with a check and no refusal fails the first input that trips it.
inline const Target kTargets[] = {
    target<&eq::market_cap>("equity.market_cap"),
    target<&eq::ownership_fraction>("equity.ownership_fraction",
                                    [](const Args& a) {
                                      return std::string(
                                          a.x[1] <= 0.0 ? "shares_outstanding must be > 0" : "");
                                    }),
    target<&eq::return_simple>("equity.return_simple",
                               [](const Args& a) {
                                 return std::string(a.x[1] == 0.0 ? "Previous price must be nonzero"
                                                                  : "");
                               }),
    target<&eq::index_price_weighted>("equity.index_price_weighted"),
    target<&eq::index_cap_weighted>("equity.index_cap_weighted"),
    target<&eq::index_value_line_geo>("equity.index_value_line_geo", unpaired),
    target<&eq::index_value_line_arith>("equity.index_value_line_arith", unpaired),
    target<&eq::profit_simple>("equity.profit_simple"),
    target<&eq::profit_with_costs>("equity.profit_with_costs"),
    target<&eq::ddm_single_period>("equity.ddm_single_period"),
    target<&eq::ddm_multi_period>("equity.ddm_multi_period"),
    target<&eq::ddm_infinite>("equity.ddm_infinite"),
    target<&eq::cost_of_equity>(
        "equity.cost_of_equity",
        [](const Args& a) { return std::string(a.x[2] == 0.0 ? "S0 must be nonzero" : ""); }),
    target<&eq::ddm_gordon_growth>(
        "equity.ddm_gordon_growth",
        [](const Args& a) { return std::string(a.x[2] >= a.x[1] ? "g must be less than r" : ""); }),
    target<&op::payoff_call>("options.payoff_call"),
    target<&op::payoff_put>("options.payoff_put"),
    target<&op::payoff_asian_call>("options.payoff_asian_call"),
    target<&op::payoff_binomial_call>("options.payoff_binomial_call"),
    target<&op::hedge_ratio_binomial>("options.hedge_ratio_binomial"),
    target<&op::loan_binomial>("options.loan_binomial"),
    target<&op::price_binomial_one_period>("options.price_binomial_one_period"),
    target<&op::price_risk_neutral_one_period>("options.price_risk_neutral_one_period"),
    target<&op::check_put_call_parity>("options.check_put_call_parity"),
    target<&op::profit_call>("options.profit_call"),
    target<&fw::forward_price_no_div>("forwards.forward_price_no_div"),
    target<&fw::forward_price_with_div>("forwards.forward_price_with_div"),
    target<&fw::forward_price_cont_yield>("forwards.forward_price_cont_yield"),
    target<&rt::compound_discrete>("rates.compound_discrete"),
    target<&rt::compound_continuous>("rates.compound_continuous"),
    target<&rt::roll_forward_cont>("rates.roll_forward_cont"),
    target<&rt::roll_back_cont>("rates.roll_back_cont"),
    target<&rt::nominal_to_continuous>("rates.nominal_to_continuous"),
    target<&rt::continuous_to_nominal>("rates.continuous_to_nominal"),
};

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
