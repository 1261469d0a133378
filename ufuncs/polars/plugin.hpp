// pyquorvant_ufunc's functions as a native polars expression plugin, exported by the extension
// module itself (plugin.cpp), so that polars calls the very loops numpy calls.
#pragma once

#include "ufunc.hpp"

namespace quorvant::ufunc::polars {

// The fields of a pair of results (payoff_binomial_call's up and down payoffs) in the plugin's
// struct; the module exports them as `pair_fields`, which the package's other paths name too.
inline constexpr const char* kPairFields[2] = {"up", "down"};

// The rows the module has made ufuncs of: a plugin call names its row by the row's name.
void add_row(const Entry& row);

}  // namespace quorvant::ufunc::polars
