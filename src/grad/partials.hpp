// Every partial of a formula over scalars in one pass: its step instantiated for Dual<N>, called
// with each double argument seeded as one of the N directions in parameter order (an int, m of
// compound_discrete, is passed as it is), and the result flattened into doubles: the value, then
// the partial along each parameter in order; for a pair result (first, second) of each in turn.
// The public functions of quorvant/grad.hpp and the array module's loops both call run(), so
// every path evaluates the same statements.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "grad/dual.hpp"

namespace quorvant::grad {

namespace detail {

template <class A>
struct Arg {  // an int, passed through
  using Plain = A;
  static constexpr bool dual = false;
};
template <std::size_t N>
struct Arg<Dual<N>> {
  using Plain = double;
  static constexpr bool dual = true;
};

template <class R>
struct Flat;
template <std::size_t N>
struct Flat<Dual<N>> {
  static constexpr std::size_t directions = N;
  static constexpr std::size_t size = N + 1;
  static std::array<double, size> flatten(const Dual<N>& y) noexcept {
    std::array<double, size> out{};
    out[0] = y.v;
    for (std::size_t i = 0; i < N; ++i) {
      out[1 + i] = y.d[i];
    }
    return out;
  }
};
template <std::size_t N>
struct Flat<std::pair<Dual<N>, Dual<N>>> {
  static constexpr std::size_t directions = N;
  static constexpr std::size_t size = 2 * (N + 1);
  static std::array<double, size> flatten(const std::pair<Dual<N>, Dual<N>>& y) noexcept {
    const auto first = Flat<Dual<N>>::flatten(y.first);
    const auto second = Flat<Dual<N>>::flatten(y.second);
    std::array<double, size> out{};
    for (std::size_t i = 0; i <= N; ++i) {
      out[2 * i] = first[i];
      out[2 * i + 1] = second[i];
    }
    return out;
  }
};

}  // namespace detail

template <auto Step, class Sig = std::remove_const_t<decltype(Step)>>
struct Partials;

template <auto Step, class R, class... A, bool Nothrow>
struct Partials<Step, R (*)(A...) noexcept(Nothrow)> {
  using Out = detail::Flat<R>;
  using Result = std::array<double, Out::size>;

  static Result run(typename detail::Arg<A>::Plain... x) noexcept(Nothrow) {
    return call(std::index_sequence_for<A...>{}, x...);
  }

 private:
  // Its bound written out: clang 14 reads no element of an array of unknown bound in the
  // class's own static_assert below.
  static constexpr bool dual[sizeof...(A)] = {detail::Arg<A>::dual...};

  // The direction of argument K: the duals before it.
  static constexpr std::size_t direction(std::size_t k) {
    std::size_t d = 0;
    for (std::size_t i = 0; i < k; ++i) {
      d += dual[i] ? 1 : 0;
    }
    return d;
  }
  static_assert(direction(sizeof...(A)) == Out::directions, "a direction per double argument");

  template <std::size_t K, class Type>
  static Type seed(typename detail::Arg<Type>::Plain x) noexcept {
    if constexpr (detail::Arg<Type>::dual) {
      return Type::seeded(x, direction(K));
    } else {
      return x;
    }
  }

  template <std::size_t... K>
  static Result call(std::index_sequence<K...>,
                     typename detail::Arg<A>::Plain... x) noexcept(Nothrow) {
    return Out::flatten(Step(seed<K, A>(x)...));
  }
};

}  // namespace quorvant::grad
