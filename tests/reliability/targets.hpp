// Every core function of the formulas' tables (src/formulas/) behind one calling convention,
// shared by the fuzzer and the thread stress program: a target takes its doubles, its int and its
// sequences from an Args and gives back an Outcome, the bits of its result or the message of the
// std::invalid_argument it threw. Any other exception is left to escape, so that the harness
// around it fails loudly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "formulas/equity.hpp"
#include "formulas/forwards.hpp"
#include "formulas/options.hpp"
#include "formulas/rates.hpp"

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
  std::string name;  // "<group>.<function>"
  int doubles;
  bool has_int;
  int sequences;
  Outcome (*call)(const Args&);
  Refusal refusal;
};

inline std::string never(const Args& /*a*/) { return {}; }

// The documented condition of each check, by row; a formula without one never refuses.
template <class Row>
inline const Refusal refusal = never;

namespace qf = quorvant::formulas;

template <>
inline const Refusal refusal<qf::equity::ownership_fraction> = [](const Args& a) {
  return std::string(a.x[1] <= 0.0 ? "shares_outstanding must be > 0" : "");
};
template <>
inline const Refusal refusal<qf::equity::return_simple> = [](const Args& a) {
  return std::string(a.x[1] == 0.0 ? "Previous price must be nonzero" : "");
};

inline std::string unpaired(const Args& a) {
  if (a.b.size() >= a.a.size()) {
    return {};
  }
  return "prices_prev has " + std::to_string(a.b.size()) + " elements, fewer than the " +
         std::to_string(a.a.size()) + " of prices_now";
}

template <>
inline const Refusal refusal<qf::equity::index_value_line_geo> = unpaired;
template <>
inline const Refusal refusal<qf::equity::index_value_line_arith> = unpaired;
template <>
inline const Refusal refusal<qf::equity::cost_of_equity> =
    [](const Args& a) { return std::string(a.x[2] == 0.0 ? "S0 must be nonzero" : ""); };
template <>
inline const Refusal refusal<qf::equity::ddm_gordon_growth> =
    [](const Args& a) { return std::string(a.x[2] >= a.x[1] ? "g must be less than r" : ""); };

namespace detail {

template <class P>
struct Params;
template <class R, class... A>
struct Params<R (*)(A...)> {
  using Types = std::tuple<std::remove_cv_t<std::remove_reference_t<A>>...>;
};
template <class R, class... A>
struct Params<R (*)(A...) noexcept> : Params<R (*)(A...)> {};

template <auto F>
using Types = typename Params<std::remove_cv_t<decltype(F)>>::Types;

// How many of F's parameters before the I-th are of type T.
template <auto F, class T, std::size_t... K>
constexpr int count_before(std::size_t I, std::index_sequence<K...> /*params*/) {
  return ((K < I && std::is_same_v<std::tuple_element_t<K, Types<F>>, T> ? 1 : 0) + ... + 0);
}

// Argument I of F: x[i] for the i-th double, m for the int, a and b for the sequences in order.
template <auto F, std::size_t I, class Indices>
decltype(auto) argument(const Args& a, Indices indices) {
  using T = std::tuple_element_t<I, Types<F>>;
  if constexpr (std::is_same_v<T, int>) {
    return a.m;
  } else if constexpr (std::is_same_v<T, std::vector<double>>) {
    const int k = count_before<F, T>(I, indices);
    return k == 0 ? a.a : a.b;
  } else {
    return a.x[count_before<F, double>(I, indices)];
  }
}

template <auto F, std::size_t... I>
Outcome call(const Args& a) {
  const auto indices = std::index_sequence<I...>{};
  return run([&] { return F(argument<F, I>(a, indices)...); });
}

template <auto F, std::size_t... I>
Target target(std::string name, Refusal refused, std::index_sequence<I...> indices) {
  constexpr std::size_t n = sizeof...(I);
  constexpr int doubles = count_before<F, double>(n, indices);
  constexpr int sequences = count_before<F, std::vector<double>>(n, indices);
  static_assert(doubles <= kMaxDoubles && sequences <= 2);
  return {std::move(name), doubles,        count_before<F, int>(n, indices) != 0,
          sequences,       &call<F, I...>, refused};
}

template <class Table>
void add(std::vector<Target>& targets) {
  qf::for_each_row<Table>([&targets](auto row) {
    using R = decltype(row);
    targets.push_back(target<R::function>(std::string(Table::group) + "." + R::name, refusal<R>,
                                          std::make_index_sequence<std::size(R::params)>{}));
  });
}

}  // namespace detail

inline const std::vector<Target> kTargets = [] {
  std::vector<Target> targets;
  detail::add<qf::equity::table>(targets);
  detail::add<qf::options::table>(targets);
  detail::add<qf::forwards::table>(targets);
  detail::add<qf::rates::table>(targets);
  return targets;
}();

inline const Target* find_target(const std::string& name) {
  for (const Target& t : kTargets) {
    if (name == t.name) {
      return &t;
    }
  }
  return nullptr;
}

}  // namespace quorvant::reliability
