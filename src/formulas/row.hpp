// What a formula is, once: its row. A row is a struct of the formula's name, its one-line
// docstring (summary), its parameters' names and defaults (params), the public function
// (function) and its inline step of src/steps/ (step), written as the step is declared:
//
//   static constexpr auto step = &steps::equity::market_cap;                    // plain
//   template <class Seq>                                                        // over sequences
//   static constexpr auto step = &steps::equity::index_price_weighted<Seq>;
//   template <class Libm = steps::CLibm>                                        // calls exp, log
//   static constexpr auto step = &steps::rates::compound_continuous<Libm>;      // or pow
//   template <class Seq, class Libm = steps::CLibm>                             // both
//   static constexpr auto step = &steps::equity::ddm_infinite<Seq, Libm>;
//
// Each group's rows make its table (equity.hpp, options.hpp, forwards.hpp, rates.hpp), in
// pyquorvant's order of registration. Every layer that lists the formulas expands the tables:
// pyquorvant's registrations (bindings/bindings.hpp), the ufuncs (ufuncs/lanes/loop.hpp's
// row_entry), which export them to Python as data (_ufuncs.tables), the native benchmarks
// (benchmarks/bench_core.cpp) and the fuzz and thread stress targets
// (tests/reliability/targets.hpp).
// Nothing else about a formula is written in its row: the kinds of its parameters and result and
// whether it can fail follow from the step's type where a layer instantiates it, and whether it
// calls the C library's exp, log or pow from whether its step takes a Libm.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <type_traits>
#include <vector>

#include "steps/c_library.hpp"

namespace quorvant::formulas {

struct Param {
  const char* name;
  std::optional<double> default_value = std::nullopt;  // every default of the formulas is a double
};

// A group's table: its rows in order. A group derives its table from it and names the group.
template <class... Rows>
struct Table {};

namespace detail {

template <class R, class = void>
struct plain_step : std::false_type {};
template <class R>
struct plain_step<R, std::void_t<decltype(R::step)>> : std::true_type {};

template <class R, class = void>
struct takes_both : std::false_type {};
template <class R>
struct takes_both<R, std::void_t<decltype(R::template step<std::vector<double>, steps::CLibm>)>>
    : std::true_type {};

template <class R, class = void>
struct takes_libm : std::false_type {};
template <class R>
struct takes_libm<R, std::void_t<decltype(R::template step<>)>> : std::true_type {};

enum class Form { plain, sequences, libm, sequences_libm };

// Asked in this order, so that no row's step is instantiated with arguments it does not take: a
// step of a Seq and a Libm takes two, a step of a Libm alone none (its Libm has a default, as in
// the steps), and what is left takes a Seq.
template <class R>
constexpr Form form() {
  if constexpr (plain_step<R>::value) {
    return Form::plain;
  } else if constexpr (takes_both<R>::value) {
    return Form::sequences_libm;
  } else if constexpr (takes_libm<R>::value) {
    return Form::libm;
  } else {
    return Form::sequences;
  }
}

template <class R, class Seq, class Libm>
constexpr auto step_of() {
  constexpr Form f = form<R>();
  if constexpr (f == Form::plain) {
    return R::step;
  } else if constexpr (f == Form::sequences) {
    return R::template step<Seq>;
  } else if constexpr (f == Form::libm) {
    return R::template step<Libm>;
  } else {
    return R::template step<Seq, Libm>;
  }
}

template <class P>
struct Arity;
template <class R, class... A>
struct Arity<R (*)(A...)> : std::integral_constant<std::size_t, sizeof...(A)> {};
template <class R, class... A>
struct Arity<R (*)(A...) noexcept> : Arity<R (*)(A...)> {};

}  // namespace detail

// R's step over the sequence type Seq calling the library Libm (src/steps/c_library.hpp); a step
// takes only those it is declared with.
template <class R, class Seq = std::vector<double>, class Libm = steps::CLibm>
inline constexpr auto step = detail::step_of<R, Seq, Libm>();

// Whether R's step calls exp, log or pow: whether it takes a Libm.
template <class R>
inline constexpr bool calls_libm = detail::form<R>() == detail::Form::libm
                                   || detail::form<R>() == detail::Form::sequences_libm;

// Whether R's step is over sequences: whether it takes a Seq.
template <class R>
inline constexpr bool over_sequences = detail::form<R>() == detail::Form::sequences
                                       || detail::form<R>() == detail::Form::sequences_libm;

namespace detail {

template <class... Rows, class F>
void each_row(const Table<Rows...>* /*table*/, F& f) {
  static_assert(
      ((Arity<std::remove_const_t<decltype(Rows::function)>>::value == std::size(Rows::params)) &&
       ...),
      "a row names each parameter of its function, no more");
  (f(Rows{}), ...);
}

}  // namespace detail

// Calls f(R{}) for each row R of the table T, in order.
template <class T, class F>
void for_each_row(F&& f) {
  detail::each_row(static_cast<const T*>(nullptr), f);
}

}  // namespace quorvant::formulas
