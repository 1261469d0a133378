// quorvant_ufloor: the floor of every array loop, for the benchmarks only. Each function runs a
// plain C++ loop over C-contiguous arrays, out[i] = formula(in0[i], in1[i], ...), with the
// formula's inline steps of src/steps/ expanded in place: the same statements the ufuncs and the
// core run, compiled with the project's flags, and nothing of numpy's machinery around them.
// The formulas that call exp, log or pow take sixteen elements at a time (where the kernels run
// eight lanes wide, two registers side by side), then four, through the same steps on the lane
// types of ufuncs/lanes/ (Double16 and LaneLibm16, Double4 and LaneLibm, the kernels the probe
// chose at import), as the ufunc's lane loops do, and the rest one by one through the scalar
// steps; where the probe chose no kernel (QUORVANT_SCALAR_LIBM=1, or a machine without them)
// every element is scalar.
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
#include "formulas/equity.hpp"
#include "formulas/forwards.hpp"
#include "formulas/options.hpp"
#include "formulas/rates.hpp"
#include "kernels/probe.hpp"
#include "lanes/kernel_calls.hpp"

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
using quorvant::lanes::LaneLibm16;

#ifdef QUORVANT_KERNELS_X86

using quorvant::lanes::Double;
using quorvant::lanes::Double16;
using quorvant::lanes::Double4;
using quorvant::lanes::Mask;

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
using Double16 = double;
using Span4 = Span;

#endif

// One operand, read at element i (and, for the lane loops, at elements i to i + V::kLanes - 1).
template <class T>
struct Column;
template <>
struct Column<double> {
  const double* p;
  double at(std::size_t i) const noexcept { return p[i]; }
#ifdef QUORVANT_KERNELS_X86
  template <class V>
  [[gnu::always_inline]] Double<V> lanes(std::size_t i) const {
    return Double<V>(V::load(p + i));
  }
#endif
};
template <>
struct Column<int> {
  const std::int64_t* p;
  int at(std::size_t i) const { return quorvant::ufunc::checked_int(p[i]); }
#ifdef QUORVANT_KERNELS_X86
  // The m of the group as their exact doubles, each checked as at() checks it.
  template <class V>
  [[gnu::always_inline]] Double<V> lanes(std::size_t i) const {
    double m[V::kLanes];
    for (int lane = 0; lane < V::kLanes; ++lane) {
      m[lane] = at(i + static_cast<std::size_t>(lane));
    }
    return Double<V>(V::load(m));
  }
#endif
};
template <>
struct Column<Span> {
  const double* p;
  std::size_t width;
  Span at(std::size_t i) const noexcept { return {p + i * width, width}; }
#ifdef QUORVANT_KERNELS_X86
  template <class V>
  Span4 lanes(std::size_t i) const noexcept {
    return {p + i * width, width};
  }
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
#ifdef QUORVANT_KERNELS_X86
  template <class V>
  [[gnu::always_inline]] void put_lanes(std::size_t i, Double<V> r) const {
    V::store(p + i, r.v());
  }
#endif
};
template <>
struct Store<bool> {
  static constexpr int count = 1;
  bool* p;
  void put(std::size_t i, bool r) noexcept { p[i] = r; }
#ifdef QUORVANT_KERNELS_X86
  template <class V>
  [[gnu::always_inline]] void put_lanes(std::size_t i, Mask<V> r) const {
    V::store_bools(p + i, r.bits());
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

// Lanes and Lanes16: the formula's steps on Double4 and LaneLibm and on Double16 and LaneLibm16 (a
// sequence's on Span4 and LaneLibm only), or nullptr for a formula that calls none of exp, log
// and pow, whose scalar loop the compiler vectorises as it can.
template <auto F, auto Lanes = nullptr, auto Lanes16 = nullptr>
struct Floor {
  using Args = typename Formula<decltype(F)>::Args;
  using Result = typename Formula<decltype(F)>::Result;
  static constexpr std::size_t nin = std::tuple_size_v<Args>;
  template <std::size_t... I>
  using Columns = std::tuple<Column<std::tuple_element_t<I, Args>>...>;

#ifdef QUORVANT_KERNELS_X86
  // The groups of V::kLanes of elements [begin, n); returns the element after the last they
  // hold. A group whose lanes part at a branch of the steps is Parted's, out of this function as
  // in the ufunc's loop (ufuncs/lanes/loop.hpp). The pointers are copied into locals, so that
  // they stay in registers across the thread-local read of each group, which the compiler cannot
  // see through.
  template <class V, auto Steps, auto Parted, std::size_t... I>
  [[gnu::always_inline]] static std::size_t groups(const Columns<I...>& given,
                                                   const Store<Result>& store, std::size_t begin,
                                                   std::size_t n) {
    constexpr auto kLanes = static_cast<std::size_t>(V::kLanes);
    const Columns<I...> in = given;
    Store<Result> out = store;
    quorvant::lanes::Divergence& parted = quorvant::lanes::divergence;
    parted = {};
    std::size_t i = begin;
    for (; i + kLanes <= n; i += kLanes) {
      const auto r = Steps(std::get<I>(in).template lanes<V>(i)...);
      if (!parted.seen) {
        out.put_lanes(i, r);
        continue;
      }
      quorvant::lanes::Kept first;
      quorvant::lanes::keep(first, r);
      Parted(in, out, i, first);
    }
    return i;
  }

  // The group at i whose lanes parted, first its result on the first run: it runs again with the
  // branch taken by every lane and keeps each lane's own, or, where that raised a flag, is done
  // again by the scalar steps with the flags put back as they stood at the branch.
  template <class V, auto Steps, std::size_t... I>
  [[gnu::always_inline]] static void part(const Columns<I...>& in, Store<Result> out, std::size_t i,
                                          const quorvant::lanes::Kept& first) {
    quorvant::lanes::Divergence& parted = quorvant::lanes::divergence;
    if (!parted.tangled) {
      parted.again = true;
      const auto taken = Steps(std::get<I>(in).template lanes<V>(i)...);
      parted.again = false;
      if (!parted.tangled && ((_mm_getcsr() ^ parted.csr) & 0x3f) == 0) {
        parted.seen = false;
        out.put_lanes(i, quorvant::lanes::select(parted.lanes, taken,
                                                 quorvant::lanes::kept_as(first, taken)));
        return;
      }
    }
    _mm_setcsr(parted.csr);
    parted = {};
    for (std::size_t k = i; k < i + static_cast<std::size_t>(V::kLanes); ++k) {
      out.put(k, F(std::get<I>(in).at(k)...));
    }
  }

  template <std::size_t... I>
  [[gnu::noinline, gnu::flatten]] QUORVANT_FMA static void fours_parted(
      const Columns<I...>& in, const Store<Result>& out, std::size_t i,
      const quorvant::lanes::Kept& first) {
    part<quorvant::kernels::Avx2, Lanes, I...>(in, out, i, first);
  }

  template <std::size_t... I>
  [[gnu::noinline, gnu::flatten]] QUORVANT_AVX512 static void sixteens_parted(
      const Columns<I...>& in, const Store<Result>& out, std::size_t i,
      const quorvant::lanes::Kept& first) {
    part<quorvant::kernels::Avx512x2, Lanes16, I...>(in, out, i, first);
  }

  template <std::size_t... I>
  [[gnu::flatten]] QUORVANT_FMA static std::size_t fours(const Columns<I...>& in,
                                                         const Store<Result>& out,
                                                         std::size_t begin, std::size_t n,
                                                         std::index_sequence<I...>) {
    return groups<quorvant::kernels::Avx2, Lanes, fours_parted<I...>, I...>(in, out, begin, n);
  }

  template <std::size_t... I>
  [[gnu::flatten]] QUORVANT_AVX512 static std::size_t sixteens(const Columns<I...>& in,
                                                               const Store<Result>& out,
                                                               std::size_t n,
                                                               std::index_sequence<I...>) {
    return groups<quorvant::kernels::Avx512x2, Lanes16, sixteens_parted<I...>, I...>(in, out, 0, n);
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
#ifdef QUORVANT_KERNELS_X86
    if constexpr (!std::is_same_v<decltype(Lanes), std::nullptr_t>) {
      if constexpr (!std::is_same_v<decltype(Lanes16), std::nullptr_t>) {
        if (LaneLibm16::ready()) {
          i = sixteens(in, out, n, std::index_sequence<I...>{});
        }
      }
      if (LaneLibm::ready()) {
        i = fours(in, out, i, n, std::index_sequence<I...>{});
      }
    }
#endif
    for (; i < n; ++i) {
      out.put(i, F(std::get<I>(in).at(i)...));
    }
  }

  static void run(const py::args& arrays) { call(arrays, std::make_index_sequence<nin>{}); }
};

namespace qf = quorvant::formulas;

// The floor of the row R under its name: where its step calls exp, log or pow, with the same
// step over the lane types (a sequence's over Span4 and LaneLibm only).
template <class R>
void define(py::module_& m) {
  constexpr auto F = qf::step<R, Span>;
#ifdef QUORVANT_KERNELS_X86
  if constexpr (qf::calls_libm<R> && qf::over_sequences<R>) {
    m.def(R::name, &Floor<F, qf::step<R, Span4, LaneLibm>>::run);
  } else if constexpr (qf::calls_libm<R>) {
    m.def(R::name, &Floor<F, qf::step<R, Span, LaneLibm>, qf::step<R, Span, LaneLibm16>>::run);
  } else {
    m.def(R::name, &Floor<F>::run);
  }
#else
  m.def(R::name, &Floor<F>::run);
#endif
}

template <class T>
void define_all(py::module_& m) {
  qf::for_each_row<T>([&m](auto row) { define<decltype(row)>(m); });
}

}  // namespace

PYBIND11_MODULE(quorvant_ufloor, m) {
  // The kernels of the lane floors, chosen as the ufunc module chooses its own at import.
  quorvant::kernels::choose();
  define_all<qf::equity::table>(m);
  define_all<qf::options::table>(m);
  define_all<qf::forwards::table>(m);
  define_all<qf::rates::table>(m);
}
