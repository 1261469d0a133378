// What a step's own C++ type says of its formula, for the layers that expand the steps (the array
// module's loops, the DuckDB extension's functions): its result, its parameters and whether it
// can throw. A layer derives its operands, its result kind and its error path from these alone,
// so that a row of theirs names a step and nothing that the step's type already says.
#pragma once

#include <tuple>
#include <type_traits>

namespace quorvant::steps {

template <class P>
struct Signature;
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
  static constexpr bool nothrow = false;
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {
  static constexpr bool nothrow = true;
};

// A parameter's type as a layer reads it: a sequence's const Row& is Row.
template <class T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

}  // namespace quorvant::steps
