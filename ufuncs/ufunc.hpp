// The machinery shared by the four tables of pyquorvant_ufunc: the inner loops numpy calls, their
// error path and the check of the integer m. A ufunc is made from a formula's row of
// src/formulas/ (lanes/loop.hpp's row_entry) and its inline step of src/steps/; everything else
// about it is derived from that function's type:
//
//   double parameter           one float64 operand
//   int parameter (m)          one integer operand, with a loop for int64 and one for uint64, so
//                              that no integer is wrapped on its way in; a value outside 32 bits
//                              raises OverflowError naming it
//   const Row& parameter       a float64 core dimension (the last axis), which makes a gufunc
//   double / bool result       one float64 / bool output
//   std::pair result           two float64 outputs
//   std::array<double, K>      K float64 outputs: a value and its partials (src/grad/)
//
// A formula that can throw (a check of the core, or the range of m of int_range.hpp) stops the
// loop at its first failing element, which it counts and hands to fail(): failure.hpp says how
// every path finds the element from that count.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#define NPY_TARGET_VERSION NPY_2_0_API_VERSION
#include <numpy/ndarraytypes.h>
#include <numpy/dtype_api.h>

#include "failure.hpp"
#include "int_range.hpp"
#include "pool.hpp"
#include "steps/signature.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvant::ufunc {

// The most operands of any ufunc: the partials of price_risk_neutral_one_period, seven inputs and
// eight outputs (its value and seven partials). Kernel asserts that every formula fits.
constexpr int kMaxOperands = 15;

// One row of a core dimension, read in place: the sequence type of the inline steps. Kernel::run
// constructs it with the constant stride 8 where every row of the call is contiguous
// (ContiguousRows), so the test below folds away and the independent steps of a row, such as the
// ratios of the Value Line indexes, vectorize; the sums stay in index order.
class Row {
 public:
  Row(const char* first, npy_intp stride, npy_intp size) noexcept
      : first_(first),
        stride_(stride),
        size_(static_cast<std::size_t>(size)),
        contiguous_(stride == static_cast<npy_intp>(sizeof(double))) {}
  std::size_t size() const noexcept { return size_; }
  double operator[](std::size_t i) const noexcept {
    const auto k = static_cast<npy_intp>(i);
    if (contiguous_) {
      return reinterpret_cast<const double*>(first_)[k];
    }
    return *reinterpret_cast<const double*>(first_ + k * stride_);
  }

 private:
  const char* first_;
  npy_intp stride_;
  std::size_t size_;
  bool contiguous_;
};

// The one loop of a ufunc for one set of operand types.
struct Loop {
  PyArrayMethod_StridedLoop* strided;
  int types[kMaxOperands];  // NPY_DOUBLE, NPY_BOOL, NPY_INT64 or NPY_UINT64, operands in order
};

// A parameter as _ufuncs.tables gives it: its name, kind ("float", "int" or "sequence") and
// default, if any.
struct Parameter {
  const char* name;
  const char* kind;
  std::optional<double> default_value;
};

// A table row, complete: what module.cpp needs to build and register the ufunc, and to describe
// its function.
struct Entry {
  const char* name;
  const char* summary;            // pyquorvant's one-line docstring
  std::vector<Parameter> params;  // the kinds of Operand, the names and defaults of the row
  const char* result;             // "float", "bool" or "tuple[float, float]" (Result)
  int nin;
  int nout;
  bool can_fail;
  pool::Cost cost;          // of an element, for the pool's slices
  std::string signature;    // empty for an element-wise ufunc, else e.g. "(n),()->()"
  std::vector<Loop> loops;  // one, or two for the integer m (int64 first, then uint64)
};

using Table = std::vector<Entry>;

// The four tables, one per submodule source, and the ufuncs of their partials (ufunc_grad.cpp).
extern const Table equity;
extern const Table options;
extern const Table forwards;
extern const Table rates;
extern const Table grad_equity;
extern const Table grad_options;
extern const Table grad_forwards;
extern const Table grad_rates;

namespace detail {

using steps::Bare;
using steps::Signature;

// How one native parameter is stored in its operand, for a loop whose integer operand is Int.
template <class T, class Int>
struct Operand;
template <class Int>
struct Operand<double, Int> {
  using Stored = double;
  static constexpr int type = NPY_DOUBLE;
  static constexpr bool core = false;
  static constexpr const char* kind = "float";
  static double read(const char* p) noexcept { return *reinterpret_cast<const double*>(p); }
};
template <class Int>
struct Operand<int, Int> {
  using Stored = Int;
  static constexpr int type = std::is_signed_v<Int> ? NPY_INT64 : NPY_UINT64;
  static constexpr bool core = false;
  static constexpr const char* kind = "int";
  static int read(const char* p) { return checked_int(*reinterpret_cast<const Int*>(p)); }
};
template <class Int>
struct Operand<Row, Int> {
  using Stored = double;
  static constexpr int type = NPY_DOUBLE;
  static constexpr bool core = true;
  static constexpr const char* kind = "sequence";
};

// How a native result is stored in the output operands.
template <class R>
struct Result;
template <>
struct Result<double> {
  static constexpr const char* kind = "float";
  static constexpr int count = 1;
  static constexpr int types[1] = {NPY_DOUBLE};
  static constexpr std::size_t sizes[1] = {sizeof(double)};
  static void write(char* const* out, const npy_intp* offsets, double r) noexcept {
    *reinterpret_cast<double*>(out[0] + offsets[0]) = r;
  }
};
template <>
struct Result<bool> {
  static constexpr const char* kind = "bool";
  static constexpr int count = 1;
  static constexpr int types[1] = {NPY_BOOL};
  static constexpr std::size_t sizes[1] = {sizeof(npy_bool)};
  static void write(char* const* out, const npy_intp* offsets, bool r) noexcept {
    *reinterpret_cast<npy_bool*>(out[0] + offsets[0]) = r ? NPY_TRUE : NPY_FALSE;
  }
};
template <>
struct Result<std::pair<double, double>> {
  static constexpr const char* kind = "tuple[float, float]";
  static constexpr int count = 2;
  static constexpr int types[2] = {NPY_DOUBLE, NPY_DOUBLE};
  static constexpr std::size_t sizes[2] = {sizeof(double), sizeof(double)};
  static void write(char* const* out, const npy_intp* offsets,
                    const std::pair<double, double>& r) noexcept {
    *reinterpret_cast<double*>(out[0] + offsets[0]) = r.first;
    *reinterpret_cast<double*>(out[1] + offsets[1]) = r.second;
  }
};

// The value and partials of a formula (src/grad/partials.hpp), an output each.
template <std::size_t K>
struct Result<std::array<double, K>> {
  static constexpr const char* kind = "partials";
  static constexpr int count = static_cast<int>(K);
  static constexpr auto types = [] {
    std::array<int, K> t{};
    for (std::size_t j = 0; j < K; ++j) {
      t[j] = NPY_DOUBLE;
    }
    return t;
  }();
  static constexpr auto sizes = [] {
    std::array<std::size_t, K> t{};
    for (std::size_t j = 0; j < K; ++j) {
      t[j] = sizeof(double);
    }
    return t;
  }();
  static void write(char* const* out, const npy_intp* offsets,
                    const std::array<double, K>& r) noexcept {
    for (std::size_t j = 0; j < K; ++j) {
      *reinterpret_cast<double*>(out[j] + offsets[j]) = r[j];
    }
  }
};

}  // namespace detail

// Everything about the ufunc of the formula F whose integer operand, if any, is Int.
template <auto F, class Int = std::int64_t>
struct Kernel {
  using Sig = detail::Signature<decltype(F)>;
  using Args = typename Sig::Args;
  using Out = detail::Result<typename Sig::Result>;
  template <std::size_t K>
  using Param = detail::Operand<detail::Bare<std::tuple_element_t<K, Args>>, Int>;

  static constexpr int nin = static_cast<int>(std::tuple_size_v<Args>);
  static constexpr int nout = Out::count;
  static constexpr int nargs = nin + nout;
  static_assert(nargs <= kMaxOperands);

  template <std::size_t... I>
  static constexpr bool any_core(std::index_sequence<I...>) {
    return (Param<I>::core || ...);
  }
  template <std::size_t... I>
  static constexpr bool any_int(std::index_sequence<I...>) {
    return (std::is_same_v<detail::Bare<std::tuple_element_t<I, Args>>, int> || ...);
  }
  static constexpr auto inputs = std::make_index_sequence<nin>{};
  static constexpr bool gufunc = any_core(inputs);
  static constexpr bool has_int = any_int(inputs);
  // A step declared noexcept makes a loop that cannot fail: no count, no error path, and the
  // published function never repositions an error. Dropping noexcept from a step that throws is
  // what makes its ufunc fallible; a step that throws and is still noexcept terminates.
  static constexpr bool can_fail = !Sig::nothrow || has_int;

  // The position of input K's core dimension among all core dimensions (each row has its own).
  template <std::size_t K, std::size_t... I>
  static constexpr int core_index(std::index_sequence<I...>) {
    return ((I < K && Param<I>::core ? 1 : 0) + ... + 0);
  }

  static constexpr int cores = core_index<nin>(inputs);  // the core dimensions of all inputs

  // One element-wise pass; Contiguous makes every stride the operand's item size, a constant the
  // compiler can vectorize with, and ContiguousRows does so for the rows of a gufunc, so that the
  // row's own test of its stride folds away. The same statements serve all. The pointers,
  // dimensions and strides are copied first: a result stored through a char* might otherwise have
  // changed them, so the compiler would read them again for every element.
  template <bool Contiguous, bool ContiguousRows, std::size_t... I>
  static void run(char* const* given_data, const npy_intp* given_dims, const npy_intp* given_steps,
                  npy_intp* failed, std::index_sequence<I...>) {
    char* data[nargs];
    npy_intp dims[1 + cores];
    npy_intp steps[nargs + cores];
    std::copy(given_data, given_data + nargs, data);
    std::copy(given_dims, given_dims + 1 + cores, dims);
    std::copy(given_steps, given_steps + nargs + cores, steps);
    const npy_intp n = dims[0];
    constexpr npy_intp in_size[] = {static_cast<npy_intp>(sizeof(typename Param<I>::Stored))...};
    char* const* out = data + nin;
    const npy_intp* out_steps = steps + nin;
    npy_intp i = 0;
    const auto element = [&] {
      npy_intp offsets[Out::count];
      for (int j = 0; j < Out::count; ++j) {
        offsets[j] = i * (Contiguous ? static_cast<npy_intp>(Out::sizes[j]) : out_steps[j]);
      }
      Out::write(out, offsets,
                 F(argument<I, ContiguousRows>(data[I] + i * (Contiguous ? in_size[I] : steps[I]),
                                               dims, steps)...));
    };
    if constexpr (can_fail) {
      // The handler runs only on a throw, so the happy path pays nothing for the index.
      try {
        for (; i < n; ++i) {
          element();
        }
      } catch (...) {
        *failed = i;
        throw;
      }
    } else {
      for (; i < n; ++i) {
        element();
      }
    }
  }

  template <std::size_t K, bool ContiguousRows>
  static decltype(auto) argument(const char* p, const npy_intp* dims, const npy_intp* steps) {
    if constexpr (Param<K>::core) {
      constexpr int c = core_index<K>(inputs);
      constexpr auto item = static_cast<npy_intp>(sizeof(double));
      return Row(p, ContiguousRows ? item : steps[nargs + c], dims[1 + c]);
    } else {
      return Param<K>::read(p);
    }
  }

  template <std::size_t... I>
  static bool contiguous(const npy_intp* steps, std::index_sequence<I...>) {
    bool in = ((steps[I] == static_cast<npy_intp>(sizeof(typename Param<I>::Stored))) && ...);
    for (int j = 0; j < Out::count; ++j) {
      in = in && steps[nin + j] == static_cast<npy_intp>(Out::sizes[j]);
    }
    return in;
  }

  static bool contiguous_rows(const npy_intp* steps) {
    return std::all_of(steps + nargs, steps + nargs + cores,
                       [](npy_intp step) { return step == static_cast<npy_intp>(sizeof(double)); });
  }

  static void dispatch(char* const* data, const npy_intp* dims, const npy_intp* steps,
                       npy_intp* failed) {
    if constexpr (gufunc) {
      if (contiguous_rows(steps)) {
        run<false, true>(data, dims, steps, failed, inputs);
      } else {
        run<false, false>(data, dims, steps, failed, inputs);
      }
    } else if (contiguous(steps, inputs)) {
      run<true, false>(data, dims, steps, failed, inputs);
    } else {
      run<false, false>(data, dims, steps, failed, inputs);
    }
  }

  static int loop(PyArrayMethod_Context* /*context*/, char* const data[], const npy_intp dims[],
                  const npy_intp steps[], NpyAuxData* /*auxdata*/) {
    npy_intp failed = 0;
    if constexpr (!can_fail) {
      dispatch(data, dims, steps, &failed);
      return 0;
    } else {
      try {
        dispatch(data, dims, steps, &failed);
        elements_finished += dims[0];
        return 0;
      } catch (const std::invalid_argument& e) {
        return fail(PyExc_ValueError, e.what(), elements_finished + failed);
      } catch (const std::out_of_range& e) {
        return fail(PyExc_OverflowError, e.what(), elements_finished + failed);
      } catch (const std::bad_alloc&) {
        return fail_no_memory();
      }
    }
  }

  template <pool::Cost ElementCost, std::size_t... I>
  static Loop make_loop(std::index_sequence<I...>) {
    constexpr auto item = static_cast<npy_intp>(Out::sizes[0]);
    Loop l{&pool::loop<&loop, nargs, nin, cores, item, ElementCost>, {}};
    const int in_types[] = {Param<I>::type...};
    for (int k = 0; k < nin; ++k) {
      l.types[k] = in_types[k];
    }
    for (int j = 0; j < nout; ++j) {
      l.types[nin + j] = Out::types[j];
    }
    return l;
  }

  // The parameters of a row, each with the kind of its operand.
  template <class Names, std::size_t... I>
  static std::vector<Parameter> parameters(const Names& names, std::index_sequence<I...>) {
    return {Parameter{names[I].name, Param<I>::kind, names[I].default_value}...};
  }

  template <std::size_t... I>
  static std::string signature(std::index_sequence<I...>) {
    if constexpr (!gufunc) {
      return {};
    } else {
      static const char* const names[] = {"n", "k"};
      static_assert(cores <= 2, "a third core dimension needs a third name");
      std::string s = "(";
      const bool core[] = {Param<I>::core...};
      int c = 0;
      for (int k = 0; k < nin; ++k) {
        s += k == 0 ? "" : "),(";
        if (core[k]) {
          s += names[c++];
        }
      }
      s += ")->()";
      for (int j = 1; j < nout; ++j) {
        s += ",()";
      }
      return s;
    }
  }
};

// The ufunc of the row R (src/formulas/row.hpp) over its inline formula F, whose elements cost
// Cost each.
template <class R, auto F, pool::Cost Cost = pool::kArithmetic>
Entry entry() {
  using K = Kernel<F>;
  static_assert(std::size(R::params) == static_cast<std::size_t>(K::nin));
  Entry e{R::name,
          R::summary,
          {},
          K::Out::kind,
          K::nin,
          K::nout,
          K::can_fail,
          Cost,
          K::signature(K::inputs),
          {}};
  e.params = K::parameters(R::params, K::inputs);
  e.loops.push_back(K::template make_loop<Cost>(K::inputs));
  if constexpr (K::has_int) {
    e.loops.push_back(Kernel<F, std::uint64_t>::template make_loop<Cost>(K::inputs));
  }
  return e;
}

}  // namespace quorvant::ufunc
