// pyquorvant_ufunc's functions as a native polars expression plugin, exported by the extension
// module itself (plugin.cpp), so that polars calls the very loops numpy calls.
#pragma once

#include "pair_fields.hpp"
#include "ufunc.hpp"

namespace quorvant::ufunc::polars {

// The rows the module has made ufuncs of: a plugin call names its row by the row's name.
void add_row(const Entry& row);

}  // namespace quorvant::ufunc::polars
