// The m of compound_discrete: the core takes a 32-bit int, and a wider value is refused, never
// wrapped or truncated. This header is the one statement of that rule and of its message, for the
// loops, the benchmarks' floors and, through _ufuncs.int_bounds and _ufuncs.does_not_fit, the
// Python side of the array module. It needs no Python header.
#pragma once

#include <climits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace quorvant::ufunc {

template <class Int>
constexpr bool fits_int(Int value) noexcept {
  return (!std::is_signed_v<Int> || value >= static_cast<Int>(INT_MIN)) &&
         value <= static_cast<Int>(INT_MAX);
}

// The message is part of the module's contract (callers match it): not to be reworded.
inline std::string does_not_fit(std::string_view name, std::string_view value) {
  std::string text(name);
  text.append(" = ").append(value).append(" does not fit in a 32-bit int");
  return text;
}

// Out of line, so that the comparisons of checked_int inline into the loops.
template <class Int>
[[noreturn, gnu::noinline, gnu::cold]] void refuse_int(Int value) {
  throw std::out_of_range(does_not_fit("m", std::to_string(value)));
}

template <class Int>
inline int checked_int(Int value) {
  if (!fits_int(value)) {
    refuse_int(value);
  }
  return static_cast<int>(value);
}

}  // namespace quorvant::ufunc
