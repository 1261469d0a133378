// The fields of a pair of results (payoff_binomial_call's up and down payoffs), written once: the
// polars plugin's struct, the module's `pair_fields`, which the package's other paths name, and
// the DuckDB extension's STRUCT. It needs no Python header, so that the extension can include it.
#pragma once

namespace quorvant::ufunc {

inline constexpr const char* kPairFields[2] = {"up", "down"};

}  // namespace quorvant::ufunc
