// quorvant_ufloor: the floor of every array loop, for the benchmarks only. Each function runs a
// plain C++ loop over C-contiguous arrays, out[i] = formula(in0[i], in1[i], ...), with the
// formula's inline steps of src/steps/ expanded in place: the same statements the ufuncs and the
// core run, compiled with the project's flags, and nothing of numpy's machinery around them.
// The formulas that call exp, log or pow take four elements at a time through the same steps on
// the lane types of ufuncs/lanes/ (Double4 and LaneLibm, the kernels the probe chose at import),
// as the ufunc's lane loops do, and the rest one by one through the scalar steps; where the probe
// chose no kernel (QUORVANT_SCALAR_LIBM=1, or a machine without them) every element is scalar.
//
//   f(in0, in1, ..., out0[, out1])   inputs and outputs as numpy arrays of one length n
//
// A double parameter is a float64 array of n, the integer m an int64 array of n (refused beyond
// 32 bits, as the ufunc refuses it), a sequence a float64 array of n rows, its core values
// contiguous in each row. Nothing else is checked beyond what keeps the loop in bounds.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "int_range.hpp"
#include "lanes/libm.hpp"
#include "libm/probe.hpp"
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

using quorvant::lanes::LaneLibm;  // the C library's functions where there are no kernels

#ifdef QUORVANT_LIBM_X86

using quorvant::lanes::Double4;
using quorvant::lanes::Mask4;

// Four consecutive rows of one width, one per lane: element j is the j-th value of each row.
class Span4 {
 public:
  Span4(const double* first, std::size_t size) noexcept : first_(first), size_(size) {}
  std::size_t size() const noexcept { return size_; }
  QUORVANT_FMA Double4 operator[](std::size_t j) const {
    const double* p = first_ + j;
    return Double4(_mm256_setr_pd(p[0], p[size_], p[2 * size_], p[3 * size_]));
  }

 private:
  const double* first_;
  std::size_t size_;
};

#else

// No lane types on this machine: their names stand for the scalar ones, and every floor is the
// scalar loop (LaneFloor below).
using Double4 = double;
using Span4 = Span;

#endif

// One operand, read at element i (and, for the lane loops, at elements i to i + 3).
template <class T>
struct Column;
template <>
struct Column<double> {
  const double* p;
  double at(std::size_t i) const noexcept { return p[i]; }
#ifdef QUORVANT_LIBM_X86
  QUORVANT_FMA Double4 at4(std::size_t i) const { return Double4(_mm256_loadu_pd(p + i)); }
#endif
};
template <>
struct Column<int> {
  const std::int64_t* p;
  int at(std::size_t i) const { return quorvant::ufunc::checked_int(p[i]); }
#ifdef QUORVANT_LIBM_X86
  // The four m as their exact doubles, each checked as at() checks it.
  QUORVANT_FMA Double4 at4(std::size_t i) const {
    return Double4(_mm256_setr_pd(at(i), at(i + 1), at(i + 2), at(i + 3)));
  }
#endif
};
template <>
struct Column<Span> {
  const double* p;
  std::size_t width;
  Span at(std::size_t i) const noexcept { return {p + i * width, width}; }
#ifdef QUORVANT_LIBM_X86
  Span4 at4(std::size_t i) const noexcept { return {p + i * width, width}; }
#endif
};

template <class T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

// The buffer of one operand: n items of T (or n rows of doubles for a Span), C-contiguous.
template <class T>
py::buffer_info view(py::handle array, std::size_t n, bool writable) {
  constexpr bool rows = std::is_same_v<T, Span>;
  constexpr auto itemsize = static_cast<py::ssize_t>(rows                     ? sizeof(double)
                                                     : std::is_same_v<T, int> ? sizeof(std::int64_t)
                                                                              : sizeof(T));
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
#ifdef QUORVANT_LIBM_X86
  QUORVANT_FMA void put4(std::size_t i, Double4 r) const { _mm256_storeu_pd(p + i, r.v()); }
#endif
};
template <>
struct Store<bool> {
  static constexpr int count = 1;
  bool* p;
  void put(std::size_t i, bool r) noexcept { p[i] = r; }
#ifdef QUORVANT_LIBM_X86
  QUORVANT_FMA void put4(std::size_t i, Mask4 r) const {
    const int set = r.lanes();
    for (int lane = 0; lane < 4; ++lane) {
      p[i + static_cast<std::size_t>(lane)] = (set >> lane & 1) != 0;
    }
  }
#endif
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

// Lanes: the formula's steps on Double4 and LaneLibm, or nullptr for a formula that calls none
// of exp, log and pow, whose scalar loop the compiler vectorises as it can.
template <auto F, auto Lanes = nullptr>
struct Floor {
  using Args = typename Formula<decltype(F)>::Args;
  using Result = typename Formula<decltype(F)>::Result;
  static constexpr std::size_t nin = std::tuple_size_v<Args>;
  template <std::size_t... I>
  using Columns = std::tuple<Column<std::tuple_element_t<I, Args>>...>;

#ifdef QUORVANT_LIBM_X86
  // The groups of four of the n elements; returns how many elements they hold. A group whose
  // lanes part at a branch of the steps is done again by the scalar steps, with the flags put
  // back as they stood at the branch. The pointers are copied into locals, so that they stay in
  // registers across the thread-local read of each group, which the compiler cannot see through.
  template <std::size_t... I>
  [[gnu::flatten]] QUORVANT_FMA static std::size_t fours(const Columns<I...>& given,
                                                         const Store<Result>& store, std::size_t n,
                                                         std::index_sequence<I...>) {
    const Columns<I...> in = given;
    Store<Result> out = store;
    quorvant::lanes::Divergence& parted = quorvant::lanes::divergence;
    parted.seen = false;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const auto r = Lanes(std::get<I>(in).at4(i)...);
      if (parted.seen) {
        parted.seen = false;
        _mm_setcsr(parted.csr);
        for (std::size_t k = i; k < i + 4; ++k) {
          out.put(k, F(std::get<I>(in).at(k)...));
        }
      } else {
        out.put4(i, r);
      }
    }
    return i;
  }
#endif

  template <std::size_t... I>
  static void call(const py::args& arrays, std::index_sequence<I...>) {
    constexpr int nout = Store<Result>::count;
    if (arrays.size() != nin + nout) {
      throw py::type_error("quorvant_ufloor: " + std::to_string(nin + nout) + " arrays expected");
    }
    const auto n = static_cast<std::size_t>(
        py::reinterpret_borrow<py::buffer>(arrays[nin]).request().shape[0]);
    const Columns<I...> in{column<std::tuple_element_t<I, Args>>(
        view<std::tuple_element_t<I, Args>>(arrays[I], n, false))...};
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
    std::size_t i = 0;
#ifdef QUORVANT_LIBM_X86
    if constexpr (!std::is_same_v<decltype(Lanes), std::nullptr_t>) {
      if (LaneLibm::ready()) {
        i = fours(in, out, n, std::index_sequence<I...>{});
      }
    }
#endif
    for (; i < n; ++i) {
      out.put(i, F(std::get<I>(in).at(i)...));
    }
  }

  static void run(const py::args& arrays) { call(arrays, std::make_index_sequence<nin>{}); }
};

namespace eq = quorvant::steps::equity;
namespace op = quorvant::steps::options;
namespace fw = quorvant::steps::forwards;
namespace rt = quorvant::steps::rates;

// The floor of a formula that calls exp, log or pow: its lane steps where there are lane types.
#ifdef QUORVANT_LIBM_X86
template <auto F, auto Lanes>
using LaneFloor = Floor<F, Lanes>;
#else
template <auto F, auto Lanes>
using LaneFloor = Floor<F>;
#endif

}  // namespace

PYBIND11_MODULE(quorvant_ufloor, m) {
  // The kernels of the lane floors, chosen as the ufunc module chooses its own at import.
  quorvant::libm::choose();
  m.def("market_cap", &Floor<eq::market_cap>::run);
  m.def("ownership_fraction", &Floor<eq::ownership_fraction>::run);
  m.def("return_simple", &Floor<eq::return_simple>::run);
  m.def("index_price_weighted", &Floor<eq::index_price_weighted<Span>>::run);
  m.def("index_cap_weighted", &Floor<eq::index_cap_weighted<Span>>::run);
  m.def("index_value_line_geo",
        &LaneFloor<eq::index_value_line_geo<Span>, eq::index_value_line_geo<Span4, LaneLibm>>::run);
  m.def("index_value_line_arith", &Floor<eq::index_value_line_arith<Span>>::run);
  m.def("profit_simple", &LaneFloor<eq::profit_simple<>, eq::profit_simple<LaneLibm>>::run);
  m.def("profit_with_costs",
        &LaneFloor<eq::profit_with_costs<>, eq::profit_with_costs<LaneLibm>>::run);
  m.def("ddm_single_period", &Floor<eq::ddm_single_period>::run);
  m.def("ddm_multi_period",
        &LaneFloor<eq::ddm_multi_period<Span>, eq::ddm_multi_period<Span4, LaneLibm>>::run);
  m.def("ddm_infinite", &LaneFloor<eq::ddm_infinite<Span>, eq::ddm_infinite<Span4, LaneLibm>>::run);
  m.def("cost_of_equity", &Floor<eq::cost_of_equity>::run);
  m.def("ddm_gordon_growth", &Floor<eq::ddm_gordon_growth>::run);

  m.def("payoff_call", &Floor<op::payoff_call<>>::run);
  m.def("payoff_put", &Floor<op::payoff_put>::run);
  m.def("payoff_asian_call", &Floor<op::payoff_asian_call>::run);
  m.def("payoff_binomial_call", &Floor<op::payoff_binomial_call>::run);
  m.def("hedge_ratio_binomial", &Floor<op::hedge_ratio_binomial>::run);
  m.def("loan_binomial", &Floor<op::loan_binomial>::run);
  m.def("price_binomial_one_period",
        &LaneFloor<op::price_binomial_one_period<>, op::price_binomial_one_period<LaneLibm>>::run);
  m.def("price_risk_neutral_one_period",
        &LaneFloor<op::price_risk_neutral_one_period<>,
                   op::price_risk_neutral_one_period<LaneLibm>>::run);
  m.def("check_put_call_parity",
        &LaneFloor<op::check_put_call_parity<>, op::check_put_call_parity<LaneLibm>>::run);
  m.def("profit_call", &LaneFloor<op::profit_call<>, op::profit_call<LaneLibm>>::run);

  m.def("forward_price_no_div",
        &LaneFloor<fw::forward_price_no_div<>, fw::forward_price_no_div<LaneLibm>>::run);
  m.def("forward_price_with_div",
        &LaneFloor<fw::forward_price_with_div<>, fw::forward_price_with_div<LaneLibm>>::run);
  m.def("forward_price_cont_yield",
        &LaneFloor<fw::forward_price_cont_yield<>, fw::forward_price_cont_yield<LaneLibm>>::run);

  m.def(
      "compound_discrete",
      &LaneFloor<rt::compound_discrete<>, rt::compound_discrete<LaneLibm, Double4, Double4>>::run);
  m.def("compound_continuous",
        &LaneFloor<rt::compound_continuous<>, rt::compound_continuous<LaneLibm>>::run);
  m.def("roll_forward_cont",
        &LaneFloor<rt::roll_forward_cont<>, rt::roll_forward_cont<LaneLibm>>::run);
  m.def("roll_back_cont", &LaneFloor<rt::roll_back_cont<>, rt::roll_back_cont<LaneLibm>>::run);
  m.def("nominal_to_continuous",
        &LaneFloor<rt::nominal_to_continuous<>, rt::nominal_to_continuous<LaneLibm>>::run);
  m.def("continuous_to_nominal",
        &LaneFloor<rt::continuous_to_nominal<>, rt::continuous_to_nominal<LaneLibm>>::run);
}
