// The casters of pyquorvant, then its registrations: one m.def per row of the formulas' tables
// (src/formulas/), whose names, defaults and one-line docstrings are the module's fixed surface.
#pragma once

// The same registrations are also compiled into two modules used only to check and to measure this
// one: with QUORVANT_STANDARD_SEQUENCES, sequence_caster.hpp leaves out its shortcuts and converts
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

#include <cstddef>
#include <iterator>
#include <utility>

#include "formulas/row.hpp"

// CPython 3.13 no longer exports this symbol. Left strong, the dynamic loader refuses a 3.12
// build before PyInit_pyquorvant can run, and a 3.13 user sees "undefined symbol" instead of the
// version mismatch message. Weak, the module loads far enough for its version check to speak;
// the symbol is only called after that check has passed.
#pragma weak _PyThreadState_UncheckedGet

namespace quorvant::bindings {

// Parameter I of the row R: its name, and its default where it has one, which pybind11 renders
// in the signature as the repr of the float.
template <class R, std::size_t I>
auto arg() {
  constexpr formulas::Param p = R::params[I];
  if constexpr (p.default_value.has_value()) {
    return pybind11::arg(p.name) = *p.default_value;
  } else {
    return pybind11::arg(p.name);
  }
}

template <class R, std::size_t... I>
void define(pybind11::module_& m, std::index_sequence<I...> /*params*/) {
  m.def(R::name, R::function, R::summary, arg<R, I>()...);
}

// The functions of the table T, in its order, into its submodule m.
template <class T>
void define_all(pybind11::module_& m) {
  formulas::for_each_row<T>([&m](auto row) {
    using R = decltype(row);
    define<R>(m, std::make_index_sequence<std::size(R::params)>{});
  });
}

}  // namespace quorvant::bindings
