// A formula as DuckDB scalar functions: a row of the formulas' tables (src/formulas/) gives their
// name and defaults, and everything else is derived from the type of the row's inline step
// (src/steps/signature.hpp), as the array module derives its ufuncs:
//
//   double parameter         DOUBLE
//   int parameter (m)        INTEGER, and a BIGINT overload whose value outside 32 bits is refused
//                            with the toolkit's message (ufuncs/int_range.hpp), never wrapped
//   Span parameter           DOUBLE[], a list per row
//   double / bool result     DOUBLE / BOOLEAN
//   std::pair result         STRUCT of two DOUBLE fields, named as the array module names them
//
// A trailing parameter with a default gives an overload without it, since DuckDB's scalar
// functions have no defaults: the overload passes the default to the step.
//
// NULL in any argument, or in any element of a list, makes the row NULL and the step is never
// called on it: the extension reads the validity itself (DuckDB answers NULL on its own only for
// a constant NULL). Every present row calls the step, so its bits are the scalar call's.
//
// A formula that calls exp, log or pow (and takes no sequence) computes four rows at a time where
// the array module's probe chose its vector kernels (kernels/probe.hpp, run at load): the
// row's step over Double4 and LaneLibm, as the array module's lane loops run it, each lane the
// bits of the scalar step; a group of four with a NULL row, or whose lanes part at a branch of
// the step twice over, is the scalar steps', as are the rows after the last group. The other
// formulas' rows run there in a loop compiled for AVX2, the same statements.
//
// A step that throws (a check of the core, the range of m) stops the chunk: its message becomes
// DuckDB's Invalid Input Error, set through the C API, and no exception leaves the function, whose
// caller is DuckDB's C++ compiled by another compiler, with another runtime.
#pragma once

#include "duckdb_extension.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <tuple>
#include <type_traits>
#include <utility>

#include "int_range.hpp"
#include "lanes/kernel_calls.hpp"
#include "pair_fields.hpp"
#include "steps/signature.hpp"

DUCKDB_EXTENSION_EXTERN

namespace quorvant::duckdb {

// One row's list, read in place in the list's child vector: the sequence type of the steps.
class Span {
 public:
  Span(const double* first, std::size_t size) noexcept : first_(first), size_(size) {}
  std::size_t size() const noexcept { return size_; }
  double operator[](std::size_t i) const noexcept { return first_[i]; }

 private:
  const double* first_;
  std::size_t size_;
};

namespace detail {

using steps::Bare;

// The bit of row i in a validity mask; a mask of nullptr has every row valid.
inline bool valid(const std::uint64_t* mask, idx_t i) noexcept {
  return mask == nullptr || ((mask[i / 64] >> (i % 64)) & 1U) != 0;
}

// A logical type made and freed within one registration.
class Type {
 public:
  explicit Type(duckdb_logical_type type) noexcept : type_(type) {}
  Type(const Type&) = delete;
  Type& operator=(const Type&) = delete;
  ~Type() { duckdb_destroy_logical_type(&type_); }
  duckdb_logical_type get() const noexcept { return type_; }

 private:
  duckdb_logical_type type_;
};

inline duckdb_logical_type plain(duckdb_type type) { return duckdb_create_logical_type(type); }

// How one native parameter is read from its column of the chunk, for an overload whose integer
// column is Int.
template <class T, class Int>
struct Column;

template <class Int>
struct Column<double, Int> {
  const double* data;
  const std::uint64_t* mask;
  static duckdb_logical_type type() { return plain(DUCKDB_TYPE_DOUBLE); }
  explicit Column(duckdb_vector v) noexcept
      : data(static_cast<const double*>(duckdb_vector_get_data(v))),
        mask(duckdb_vector_get_validity(v)) {}
  bool masked() const noexcept { return mask != nullptr; }
  bool valid(idx_t i) const noexcept { return detail::valid(mask, i); }
  double read(idx_t i) const noexcept { return data[i]; }
#ifdef QUORVANT_KERNELS_X86
  [[gnu::always_inline]] QUORVANT_FMA lanes::Double4 four(idx_t i) const {
    return lanes::Double4(kernels::Avx2::load(data + i));
  }
#endif
};

template <class Int>
struct Column<int, Int> {
  const Int* data;
  const std::uint64_t* mask;
  static duckdb_logical_type type() {
    return plain(std::is_same_v<Int, std::int32_t> ? DUCKDB_TYPE_INTEGER : DUCKDB_TYPE_BIGINT);
  }
  explicit Column(duckdb_vector v) noexcept
      : data(static_cast<const Int*>(duckdb_vector_get_data(v))),
        mask(duckdb_vector_get_validity(v)) {}
  bool masked() const noexcept { return mask != nullptr; }
  bool valid(idx_t i) const noexcept { return detail::valid(mask, i); }
  int read(idx_t i) const { return ufunc::checked_int(data[i]); }
#ifdef QUORVANT_KERNELS_X86
  // m in the lanes as its exact doubles, as the steps over lanes take it: only an INTEGER's, which
  // needs no check.
  [[gnu::always_inline]] QUORVANT_FMA lanes::Double4 four(idx_t i) const {
    static_assert(std::is_same_v<Int, std::int32_t>);
    double m[4];
    for (idx_t lane = 0; lane < 4; ++lane) {
      m[lane] = static_cast<double>(data[i + lane]);
    }
    return lanes::Double4(kernels::Avx2::load(m));
  }
#endif
};

template <class Int>
struct Column<Span, Int> {
  const duckdb_list_entry* entries;
  const std::uint64_t* mask;
  const double* elements;
  const std::uint64_t* element_mask;
  static duckdb_logical_type type() {
    const Type element(plain(DUCKDB_TYPE_DOUBLE));
    return duckdb_create_list_type(element.get());
  }
  explicit Column(duckdb_vector v) noexcept
      : entries(static_cast<const duckdb_list_entry*>(duckdb_vector_get_data(v))),
        mask(duckdb_vector_get_validity(v)),
        elements(
            static_cast<const double*>(duckdb_vector_get_data(duckdb_list_vector_get_child(v)))),
        element_mask(duckdb_vector_get_validity(duckdb_list_vector_get_child(v))) {}
  bool masked() const noexcept { return mask != nullptr || element_mask != nullptr; }
  bool valid(idx_t i) const noexcept {
    if (!detail::valid(mask, i)) {
      return false;
    }
    const duckdb_list_entry e = entries[i];
    for (idx_t k = e.offset; k < e.offset + e.length; ++k) {
      if (!detail::valid(element_mask, k)) {
        return false;
      }
    }
    return true;
  }
  Span read(idx_t i) const noexcept {
    return Span(elements + entries[i].offset, static_cast<std::size_t>(entries[i].length));
  }
};

// A parameter that the overload leaves out: its default, the same for every row.
struct Default {
  double value;
  static constexpr bool masked() noexcept { return false; }
  static constexpr bool valid(idx_t /*i*/) noexcept { return true; }
  double read(idx_t /*i*/) const noexcept { return value; }
#ifdef QUORVANT_KERNELS_X86
  [[gnu::always_inline]] QUORVANT_FMA lanes::Double4 four(idx_t /*i*/) const {
    return lanes::Double4(value);
  }
#endif
};

// The validity mask of v to write, which ensure_validity_writable makes on a vector that has none:
// taken once a chunk, before the rows, so that a NULL row costs one bit.
inline std::uint64_t* writable_mask(duckdb_vector v) {
  duckdb_vector_ensure_validity_writable(v);
  return duckdb_vector_get_validity(v);
}

inline void set_null(std::uint64_t* mask, idx_t i) noexcept {
  mask[i / 64] &= ~(std::uint64_t{1} << (i % 64));
}

// How a native result is written to the output vector.
template <class R>
struct Output;

template <>
struct Output<double> {
  double* data;
  duckdb_vector vector;
  static duckdb_logical_type type() { return plain(DUCKDB_TYPE_DOUBLE); }
  std::uint64_t* mask = nullptr;
  explicit Output(duckdb_vector v) noexcept
      : data(static_cast<double*>(duckdb_vector_get_data(v))), vector(v) {}
  void allow_nulls() { mask = writable_mask(vector); }
  void write(idx_t i, double r) const noexcept { data[i] = r; }
  void null(idx_t i) const noexcept { set_null(mask, i); }
#ifdef QUORVANT_KERNELS_X86
  [[gnu::always_inline]] QUORVANT_FMA void write(idx_t i, lanes::Double4 r) const {
    kernels::Avx2::store(data + i, r.v());
  }
#endif
};

template <>
struct Output<bool> {
  bool* data;
  duckdb_vector vector;
  static duckdb_logical_type type() { return plain(DUCKDB_TYPE_BOOLEAN); }
  std::uint64_t* mask = nullptr;
  explicit Output(duckdb_vector v) noexcept
      : data(static_cast<bool*>(duckdb_vector_get_data(v))), vector(v) {}
  void allow_nulls() { mask = writable_mask(vector); }
  void write(idx_t i, bool r) const noexcept { data[i] = r; }
  void null(idx_t i) const noexcept { set_null(mask, i); }
#ifdef QUORVANT_KERNELS_X86
  [[gnu::always_inline]] QUORVANT_FMA void write(idx_t i, lanes::Mask4 r) const {
    const int set = r.lanes();
    for (idx_t lane = 0; lane < 4; ++lane) {
      data[i + lane] = ((set >> lane) & 1) != 0;
    }
  }
#endif
};

template <>
struct Output<std::pair<double, double>> {
  duckdb_vector vector;
  duckdb_vector fields[2];
  double* data[2];
  std::uint64_t* masks[3] = {};
  static duckdb_logical_type type() {
    const Type a(plain(DUCKDB_TYPE_DOUBLE));
    const Type b(plain(DUCKDB_TYPE_DOUBLE));
    duckdb_logical_type members[2] = {a.get(), b.get()};
    const char* names[2] = {ufunc::kPairFields[0], ufunc::kPairFields[1]};
    return duckdb_create_struct_type(members, names, 2);
  }
  explicit Output(duckdb_vector v) noexcept
      : vector(v),
        fields{duckdb_struct_vector_get_child(v, 0), duckdb_struct_vector_get_child(v, 1)},
        data{static_cast<double*>(duckdb_vector_get_data(fields[0])),
             static_cast<double*>(duckdb_vector_get_data(fields[1]))} {}
  void write(idx_t i, const std::pair<double, double>& r) const noexcept {
    data[0][i] = r.first;
    data[1][i] = r.second;
  }
  // The fields too, as DuckDB's own NULL struct has them.
  void allow_nulls() {
    masks[0] = writable_mask(vector);
    masks[1] = writable_mask(fields[0]);
    masks[2] = writable_mask(fields[1]);
  }
  void null(idx_t i) const noexcept {
    for (std::uint64_t* mask : masks) {
      set_null(mask, i);
    }
  }
};

}  // namespace detail

// The scalar function of the formula F called with its first Given arguments (the rest are
// defaults), whose integer column, if any, is Int; Lanes, where given, is F's step over Double4
// and LaneLibm.
template <auto F, std::size_t Given, class Int = std::int32_t, auto Lanes = nullptr>
struct Function {
  using Sig = steps::Signature<decltype(F)>;
  using Args = typename Sig::Args;
  using Out = detail::Output<typename Sig::Result>;
  static constexpr std::size_t arity = std::tuple_size_v<Args>;
  static constexpr std::size_t given = Given;
  static_assert(Given <= arity);
  template <std::size_t K>
  using Native = detail::Bare<std::tuple_element_t<K, Args>>;
  template <std::size_t K>
  using Column = std::conditional_t<(K < Given), detail::Column<Native<K>, Int>, detail::Default>;

  template <std::size_t... K>
  static constexpr bool any_int(std::index_sequence<K...>) {
    return (std::is_same_v<Native<K>, int> || ...);
  }
  static constexpr auto parameters = std::make_index_sequence<arity>{};
  static constexpr bool has_int = any_int(parameters);

  // The defaults of the parameters from Given on, which registration keeps as the function's
  // extra info.
  struct Defaults {
    double values[arity - Given + 1];  // one more, so that no overload has an empty array
  };

  template <std::size_t K>
  static Column<K> column(duckdb_data_chunk input, const Defaults& defaults) noexcept {
    if constexpr (K < Given) {
      return Column<K>(duckdb_data_chunk_get_vector(input, K));
    } else {
      return Column<K>{defaults.values[K - Given]};
    }
  }

  static constexpr bool in_lanes = !std::is_same_v<decltype(Lanes), std::nullptr_t>;

  // Row i through the scalar step.
  template <bool Masked, class Columns, std::size_t... K>
  [[gnu::always_inline]] static void row(idx_t i, const Columns& columns, const Out& out,
                                         std::index_sequence<K...>) {
    if constexpr (Masked) {
      if (!(std::get<K>(columns).valid(i) && ...)) {
        out.null(i);
        return;
      }
    }
    out.write(i, F(std::get<K>(columns).read(i)...));
  }

#ifdef QUORVANT_KERNELS_X86
  // The groups of four rows of [0, n); returns the row after the last. A group whose lanes part at
  // a branch runs again with the branch taken by every lane, and each lane keeps the result of its
  // own branch, as in the array module's lane loops (ufuncs/lanes/loop.hpp); where they part
  // otherwise elsewhere, the group is the scalar steps'. DuckDB reads no floating-point flag, so
  // none is put back.
  template <bool Masked, class Columns, std::size_t... K>
  [[gnu::flatten]] QUORVANT_FMA static idx_t fours(idx_t n, const Columns& columns, const Out& out,
                                                   std::index_sequence<K...> all) {
    lanes::Divergence& parted = lanes::divergence;
    parted = {};
    idx_t i = 0;
    for (; i + 4 <= n; i += 4) {
      if constexpr (Masked) {
        bool present = true;
        for (idx_t j = i; j < i + 4; ++j) {
          present = present && (std::get<K>(columns).valid(j) && ...);
        }
        if (!present) {
          for (idx_t j = i; j < i + 4; ++j) {
            row<true>(j, columns, out, all);
          }
          continue;
        }
      }
      const auto r = Lanes(std::get<K>(columns).four(i)...);
      if (!parted.seen) {
        out.write(i, r);
        continue;
      }
      if (!parted.tangled) {
        parted.again = true;
        const auto taken = Lanes(std::get<K>(columns).four(i)...);
        parted.again = false;
        if (!parted.tangled) {
          parted.seen = false;
          out.write(i, lanes::select(parted.lanes, taken, r));
          continue;
        }
      }
      parted = {};
      for (idx_t j = i; j < i + 4; ++j) {
        row<false>(j, columns, out, all);
      }
    }
    return i;
  }
#endif

  // Rows [i, n) through the scalar steps.
  template <bool Masked, class Columns, std::size_t... K>
  static void scalar(idx_t i, idx_t n, const Columns& columns, const Out& out,
                     std::index_sequence<K...> all) {
    for (; i < n; ++i) {
      row<Masked>(i, columns, out, all);
    }
  }

#ifdef QUORVANT_KERNELS_X86
  // The same, compiled for AVX2, which the compiler may vectorize a formula of arithmetic alone
  // with (market_cap, the payoffs), four rows to a register: + - * / round as the scalar ones do,
  // and the project's -ffp-contract=off holds in these functions too, so no product is fused.
  template <bool Masked, class Columns, std::size_t... K>
  [[gnu::flatten]] QUORVANT_FMA static void scalar_avx2(idx_t i, idx_t n, const Columns& columns,
                                                        const Out& out,
                                                        std::index_sequence<K...> all) {
    for (; i < n; ++i) {
      row<Masked>(i, columns, out, all);
    }
  }
#endif

  // The lanes where the probe chose the kernels (on a CPU with AVX2 and FMA, which the AVX2 loop
  // of the other formulas takes as its sign), else the scalar steps.
  template <bool Masked, class Columns, std::size_t... K>
  static void rows(idx_t n, const Columns& columns, const Out& out, std::index_sequence<K...> all) {
#ifdef QUORVANT_KERNELS_X86
    if (lanes::LaneLibm::ready()) {
      if constexpr (in_lanes) {
        static_assert(Sig::nothrow && std::is_same_v<Int, std::int32_t>,
                      "lanes serve formulas that cannot fail, m an INTEGER");
        scalar<Masked>(fours<Masked>(n, columns, out, all), n, columns, out, all);
      } else {
        scalar_avx2<Masked>(0, n, columns, out, all);
      }
      return;
    }
#endif
    scalar<Masked>(0, n, columns, out, all);
  }

  template <std::size_t... K>
  static void chunk(duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output,
                    std::index_sequence<K...> all) {
    const auto& defaults =
        *static_cast<const Defaults*>(duckdb_scalar_function_get_extra_info(info));
    const std::tuple<Column<K>...> columns{column<K>(input, defaults)...};
    Out out(output);
    const idx_t n = duckdb_data_chunk_get_size(input);
    // Without a mask (no NULL in the chunk) the rows are computed without a test.
    if ((std::get<K>(columns).masked() || ...)) {
      out.allow_nulls();
      rows<true>(n, columns, out, all);
    } else {
      rows<false>(n, columns, out, all);
    }
  }

  static void call(duckdb_function_info info, duckdb_data_chunk input,
                   duckdb_vector output) noexcept {
    if constexpr (Sig::nothrow && !has_int) {
      chunk(info, input, output, parameters);
    } else {
      try {
        chunk(info, input, output, parameters);
      } catch (const std::exception& e) {
        duckdb_scalar_function_set_error(info, e.what());
      }
    }
  }

  // The overload's parameter types, in order.
  template <std::size_t... K>
  static void add_parameters(duckdb_scalar_function function, std::index_sequence<K...>) {
    (add_parameter<K>(function), ...);
  }
  template <std::size_t K>
  static void add_parameter(duckdb_scalar_function function) {
    const detail::Type type(detail::Column<Native<K>, Int>::type());
    duckdb_scalar_function_add_parameter(function, type.get());
  }
};

}  // namespace quorvant::duckdb
