// Shared by every binding source: the same casters everywhere, then the four registration tables.
// In the tables, each function's names, defaults and one-line docstring are the module's fixed
// surface, which the array module, its stubs and the reference read back: not to be tidied.
#pragma once

// The same tables are also compiled into two modules used only to check and to measure this one:
// with QUORVANT_STANDARD_SEQUENCES, sequence_caster.hpp leaves out its shortcuts and converts
// every sequence by pybind11's own path (the reference of the differential tests); with
// QUORVANT_STOCK_CASTERS, pybind11's casters replace both headers (the floor of the benchmarks).
// clang-format off
#include <pybind11/pybind11.h>
#ifndef QUORVANT_STOCK_CASTERS
#include "casters.hpp"  // before stl.h, so std::vector<double> picks up the double caster
#endif
#include <pybind11/stl.h>
#ifndef QUORVANT_STOCK_CASTERS
#include "sequence_caster.hpp"
#endif
// clang-format on

// CPython 3.13 no longer exports this symbol. Left strong, the dynamic loader refuses a 3.12
// build before PyInit_pyquorvant can run, and a 3.13 user sees "undefined symbol" instead of the
// version mismatch message. Weak, the module loads far enough for its version check to speak;
// the symbol is only called after that check has passed.
#pragma weak _PyThreadState_UncheckedGet

namespace quorvant::bindings {

void register_equity(pybind11::module_& m);
void register_options(pybind11::module_& m);
void register_forwards(pybind11::module_& m);
void register_rates(pybind11::module_& m);

}  // namespace quorvant::bindings
