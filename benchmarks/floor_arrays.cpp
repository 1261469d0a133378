// quorvant_ufloor: the floor of every array loop, for the benchmarks only. Each function runs a
// plain C++ loop over C-contiguous arrays, out[i] = formula(in0[i], in1[i], ...), with the
// formula's inline steps of src/steps/ expanded in place: the same statements the ufuncs and the
// core run, compiled with the project's flags, and nothing of numpy's machinery around them.
//
//   f(in0, in1, ..., out0[, out1])   inputs and outputs as numpy arrays of one length n
//
// A double parameter is a float64 array of n, the integer m an int64 array of n (refused beyond
// 32 bits, as the ufunc refuses it), a sequence a float64 array of n rows, its core values
// contiguous in each row. Nothing else is checked beyond what keeps the loop in bounds.
#include <pybind11/pybind11.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "steps/equity.hpp"
#include "steps/forwards.hpp"
#include "steps/options.hpp"
#include "steps/rates.hpp"

namespace py = pybind11;

namespace {

// A contiguous row of values: the sequence type of the inline steps, with a stride the compiler
// knows to be one double.
class Span {
 public:
  Span(const double* first, std::size_t size) noexcept : first_(first), size_(size) {}
  std::size_t size() const noexcept { return size_; }
  double operator[](std::size_t i) const noexcept { return first_[i]; }

 private:
  const double* first_;
  std::size_t size_;
};

// One operand, read at element i.
template <class T>
struct Column;
template <>
struct Column<double> {
  const double* p;
  double at(std::size_t i) const noexcept { return p[i]; }
};
template <>
struct Column<int> {
  const std::int64_t* p;
  int at(std::size_t i) const {
    if (p[i] < INT_MIN || p[i] > INT_MAX) {
      throw std::out_of_range("m = " + std::to_string(p[i]) + " does not fit in a 32-bit int");
    }
    return static_cast<int>(p[i]);
  }
};
template <>
struct Column<Span> {
  const double* p;
  std::size_t width;
  Span at(std::size_t i) const noexcept { return {p + i * width, width}; }
};

template <class T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

// The buffer of one operand: n items of T (or n rows of doubles for a Span), C-contiguous.
template <class T>
py::buffer_info view(py::handle array, std::size_t n, bool writable) {
  constexpr bool rows = std::is_same_v<T, Span>;
  constexpr auto itemsize = static_cast<py::ssize_t>(
      rows ? sizeof(double) : std::is_same_v<T, int> ? sizeof(std::int64_t) : sizeof(T));
  py::buffer_info info = py::reinterpret_borrow<py::buffer>(array).request(writable);
  const bool fits = info.ndim == (rows ? 2 : 1) && info.itemsize == itemsize &&
                    static_cast<std::size_t>(info.shape[0]) == n &&
                    info.strides.back() == itemsize &&
                    (!rows || info.strides[0] == info.shape[1] * itemsize);
  if (!fits) {
    throw py::value_error("quorvant_ufloor: C-contiguous operands of one length expected");
  }
  return info;
}

template <class T>
Column<T> column(const py::buffer_info& info) {
  if constexpr (std::is_same_v<T, Span>) {
    return {static_cast<const double*>(info.ptr), static_cast<std::size_t>(info.shape[1])};
  } else if constexpr (std::is_same_v<T, int>) {
    return {static_cast<const std::int64_t*>(info.ptr)};
  } else {
    return {static_cast<const double*>(info.ptr)};
  }
}

template <class R>
struct Store;
template <>
struct Store<double> {
  static constexpr int count = 1;
  double* p;
  void put(std::size_t i, double r) noexcept { p[i] = r; }
};
template <>
struct Store<bool> {
  static constexpr int count = 1;
  bool* p;
  void put(std::size_t i, bool r) noexcept { p[i] = r; }
};
template <>
struct Store<std::pair<double, double>> {
  static constexpr int count = 2;
  double* p;
  double* q;
  void put(std::size_t i, const std::pair<double, double>& r) noexcept {
    p[i] = r.first;
    q[i] = r.second;
  }
};

template <class P>
struct Formula;
template <class R, class... A>
struct Formula<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<Bare<A>...>;
};
template <class R, class... A>
struct Formula<R (*)(A...) noexcept> : Formula<R (*)(A...)> {};

template <auto F>
struct Floor {
  using Args = typename Formula<decltype(F)>::Args;
  using Result = typename Formula<decltype(F)>::Result;
  static constexpr std::size_t nin = std::tuple_size_v<Args>;

  template <std::size_t... I>
  static void call(const py::args& arrays, std::index_sequence<I...>) {
    constexpr int nout = Store<Result>::count;
    if (arrays.size() != nin + nout) {
      throw py::type_error("quorvant_ufloor: " + std::to_string(nin + nout) + " arrays expected");
    }
    const auto n = static_cast<std::size_t>(
        py::reinterpret_borrow<py::buffer>(arrays[nin]).request().shape[0]);
    const std::tuple<Column<std::tuple_element_t<I, Args>>...> in{
        column<std::tuple_element_t<I, Args>>(view<std::tuple_element_t<I, Args>>(arrays[I], n, false))...};
    Store<Result> out{};
    if constexpr (std::is_same_v<Result, bool>) {
      out.p = static_cast<bool*>(view<bool>(arrays[nin], n, true).ptr);
    } else {
      out.p = static_cast<double*>(view<double>(arrays[nin], n, true).ptr);
    }
    if constexpr (nout == 2) {
      out.q = static_cast<double*>(view<double>(arrays[nin + 1], n, true).ptr);
    }
    // The buffers stay valid: the caller holds the arrays for the whole call.
    py::gil_scoped_release unlocked;
    for (std::size_t i = 0; i < n; ++i) {
      out.put(i, F(std::get<I>(in).at(i)...));
    }
  }

  static void run(const py::args& arrays) { call(arrays, std::make_index_sequence<nin>{}); }
};

namespace eq = quorvant::steps::equity;
namespace op = quorvant::steps::options;
namespace fw = quorvant::steps::forwards;
namespace rt = quorvant::steps::rates;

}  // namespace

PYBIND11_MODULE(quorvant_ufloor, m) {
  m.def("market_cap", &Floor<eq::market_cap>::run);
  m.def("ownership_fraction", &Floor<eq::ownership_fraction>::run);
  m.def("return_simple", &Floor<eq::return_simple>::run);
  m.def("index_price_weighted", &Floor<eq::index_price_weighted<Span>>::run);
  m.def("index_cap_weighted", &Floor<eq::index_cap_weighted<Span>>::run);
  m.def("index_value_line_geo", &Floor<eq::index_value_line_geo<Span>>::run);
  m.def("index_value_line_arith", &Floor<eq::index_value_line_arith<Span>>::run);
  m.def("profit_simple", &Floor<eq::profit_simple<>>::run);
  m.def("profit_with_costs", &Floor<eq::profit_with_costs<>>::run);
  m.def("ddm_single_period", &Floor<eq::ddm_single_period>::run);
  m.def("ddm_multi_period", &Floor<eq::ddm_multi_period<Span>>::run);
  m.def("ddm_infinite", &Floor<eq::ddm_infinite<Span>>::run);
  m.def("cost_of_equity", &Floor<eq::cost_of_equity>::run);
  m.def("ddm_gordon_growth", &Floor<eq::ddm_gordon_growth>::run);

  m.def("payoff_call", &Floor<op::payoff_call<>>::run);
  m.def("payoff_put", &Floor<op::payoff_put>::run);
  m.def("payoff_asian_call", &Floor<op::payoff_asian_call>::run);
  m.def("payoff_binomial_call", &Floor<op::payoff_binomial_call>::run);
  m.def("hedge_ratio_binomial", &Floor<op::hedge_ratio_binomial>::run);
  m.def("loan_binomial", &Floor<op::loan_binomial>::run);
  m.def("price_binomial_one_period", &Floor<op::price_binomial_one_period<>>::run);
  m.def("price_risk_neutral_one_period", &Floor<op::price_risk_neutral_one_period<>>::run);
  m.def("check_put_call_parity", &Floor<op::check_put_call_parity<>>::run);
  m.def("profit_call", &Floor<op::profit_call<>>::run);

  m.def("forward_price_no_div", &Floor<fw::forward_price_no_div<>>::run);
  m.def("forward_price_with_div", &Floor<fw::forward_price_with_div<>>::run);
  m.def("forward_price_cont_yield", &Floor<fw::forward_price_cont_yield<>>::run);

  m.def("compound_discrete", &Floor<rt::compound_discrete<>>::run);
  m.def("compound_continuous", &Floor<rt::compound_continuous<>>::run);
  m.def("roll_forward_cont", &Floor<rt::roll_forward_cont<>>::run);
  m.def("roll_back_cont", &Floor<rt::roll_back_cont<>>::run);
  m.def("nominal_to_continuous", &Floor<rt::nominal_to_continuous<>>::run);
  m.def("continuous_to_nominal", &Floor<rt::continuous_to_nominal<>>::run);
}
