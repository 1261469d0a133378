// The partials of each row of the formulas' tables (src/formulas/), which the public functions of
// quorvant/grad.hpp and the array module's loops expand: for a formula over scalars, its step
// instantiated for Dual<N> (N its floating-point parameters) and run with every argument seeded
// (partials.hpp); for one over sequences, its step on Dual<1> over seeded sequences, one
// direction a pass (sequence.hpp).
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "formulas/equity.hpp"
#include "formulas/forwards.hpp"
#include "formulas/options.hpp"
#include "formulas/rates.hpp"
#include "grad/partials.hpp"
#include "grad/sequence.hpp"

namespace quorvant::grad {

// The step of row R on the dual numbers Num over the sequence type Seq. A row's step is written
// for doubles: one that takes a Libm takes the duals' own; one that is a plain template on its
// number type (src/steps/) is named for its row below.
template <class R, class Num, class Seq>
struct DualStep {
  static_assert(formulas::calls_libm<R>, "a row whose step takes no Libm is named below");
  static constexpr auto value = formulas::step<R, Seq, DualLibm<Num::directions>>;
};

namespace detail {
namespace fe = formulas::equity;
namespace fo = formulas::options;
namespace se = steps::equity;
namespace so = steps::options;
}  // namespace detail

// m stays the int it is: the step makes it a number of the lanes' type only for the lane loops.
template <class Num, class Seq>
struct DualStep<formulas::rates::compound_discrete, Num, Seq> {
  static constexpr auto value =
      &steps::rates::compound_discrete<DualLibm<Num::directions>, Num, int>;
};

template <class Num, class Seq>
struct DualStep<detail::fe::market_cap, Num, Seq> {
  static constexpr auto value = &detail::se::market_cap<Num>;
};
template <class Num, class Seq>
struct DualStep<detail::fe::ownership_fraction, Num, Seq> {
  static constexpr auto value = &detail::se::ownership_fraction<Num>;
};
template <class Num, class Seq>
struct DualStep<detail::fe::return_simple, Num, Seq> {
  static constexpr auto value = &detail::se::return_simple<Num>;
};
template <class Num, class Seq>
struct DualStep<detail::fe::index_price_weighted, Num, Seq> {
  static constexpr auto value = &detail::se::index_price_weighted<Seq, Num>;
};
template <class Num, class Seq>
struct DualStep<detail::fe::index_cap_weighted, Num, Seq> {
  static constexpr auto value = &detail::se::index_cap_weighted<Seq, Num>;
};
template <class Num, class Seq>
struct DualStep<detail::fe::index_value_line_arith, Num, Seq> {
  static constexpr auto value = &detail::se::index_value_line_arith<Seq, Num>;
};
template <class Num, class Seq>
struct DualStep<detail::fe::ddm_single_period, Num, Seq> {
  static constexpr auto value = &detail::se::ddm_single_period<Num>;
};
template <class Num, class Seq>
struct DualStep<detail::fe::cost_of_equity, Num, Seq> {
  static constexpr auto value = &detail::se::cost_of_equity<Num>;
};
template <class Num, class Seq>
struct DualStep<detail::fe::ddm_gordon_growth, Num, Seq> {
  static constexpr auto value = &detail::se::ddm_gordon_growth<Num>;
};
template <class Num, class Seq>
struct DualStep<detail::fo::payoff_call, Num, Seq> {
  static constexpr auto value = &detail::so::payoff_call<Num>;
};
template <class Num, class Seq>
struct DualStep<detail::fo::payoff_put, Num, Seq> {
  static constexpr auto value = &detail::so::payoff_put<Num>;
};
template <class Num, class Seq>
struct DualStep<detail::fo::payoff_asian_call, Num, Seq> {
  static constexpr auto value = &detail::so::payoff_asian_call<Num>;
};
template <class Num, class Seq>
struct DualStep<detail::fo::payoff_binomial_call, Num, Seq> {
  static constexpr auto value = &detail::so::payoff_binomial_call<Num>;
};
template <class Num, class Seq>
struct DualStep<detail::fo::hedge_ratio_binomial, Num, Seq> {
  static constexpr auto value = &detail::so::hedge_ratio_binomial<Num>;
};
template <class Num, class Seq>
struct DualStep<detail::fo::loan_binomial, Num, Seq> {
  static constexpr auto value = &detail::so::loan_binomial<Num>;
};

namespace detail {

template <class P>
struct Function;
template <class Result, class... A, bool Nothrow>
struct Function<Result (*)(A...) noexcept(Nothrow)> {
  using Value = Result;
  static constexpr std::size_t doubles = (std::size_t{std::is_same_v<A, double>} + ... + 0);
};

// A parameter of the public function over a sequence as a pass takes it, over Seq.
template <class A, class Seq>
struct PassParam {
  using type = A;  // double
};
template <class Seq>
struct PassParam<const std::vector<double>&, Seq> {
  using type = const Seq&;
};

}  // namespace detail

// Whether row R has partials: a floating-point result (all but check_put_call_parity).
template <class R>
inline constexpr bool has_partials =
    !std::is_same_v<typename detail::Function<std::remove_const_t<decltype(R::function)>>::Value,
                    bool>;

// All partials of row R over scalars at once: Partials<...>::run, the value then one partial per
// floating-point parameter (partials.hpp).
template <class R>
using ScalarPartials = Partials<
    DualStep<R, Dual<detail::Function<std::remove_const_t<decltype(R::function)>>::doubles>,
             std::vector<double>>::value>;

// One pass of row R over sequences of type Seq: run(at, arguments...) with the public function's
// parameters (a sequence as a Seq), the partial along `at` in its tangent and the value in its
// value; it throws where the formula throws.
template <class R, class Seq, class P = std::remove_const_t<decltype(R::function)>>
struct Pass;

template <class R, class Seq, class... A, bool Nothrow>
struct Pass<R, Seq, double (*)(A...) noexcept(Nothrow)> {
  static Dual1 run(Direction at, typename detail::PassParam<A, Seq>::type... x) noexcept(Nothrow) {
    return call(at, std::index_sequence_for<A...>{}, x...);
  }

 private:
  template <std::size_t K, class X>
  static auto seed(Direction at, const X& x) noexcept {
    if constexpr (std::is_same_v<X, double>) {
      return at.scalar(K, x);
    } else {
      return at.sequence(K, x);
    }
  }

  template <std::size_t... K>
  static Dual1 call(Direction at, std::index_sequence<K...>,
                    typename detail::PassParam<A, Seq>::type... x) noexcept(Nothrow) {
    return DualStep<R, Dual1, Seeded<Seq>>::value(seed<K>(at, x)...);
  }
};

}  // namespace quorvant::grad
