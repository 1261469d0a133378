// The ufuncs of the partials, one per row of the formulas' tables with a floating-point result
// (src/formulas/), in their order, named <name>_grad, whose outputs are the value and
// the partial along each floating-point parameter in order (for a pair result, the first and
// second of each in turn; for a sequence, a row of one partial per element, along the core
// dimension of the sequence). Each element runs what the public functions of quorvant/grad.hpp
// run (src/grad/formulas.hpp), compiled with the same floating-point flags, so every layout and
// thread count gives their bits; exp, log and pow are the C library's calls.
#include <cstddef>
#include <deque>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "grad/formulas.hpp"
#include "lanes/loop.hpp"
#include "ufunc.hpp"

namespace quorvant::ufunc {

namespace {

using grad::Direction;
using grad::Dual1;

// The gufunc of the partials of a formula over sequences, from its pass (formulas.hpp) over rows:
// per element, one pass for the value, then one per scalar parameter and per element of each row.
// A row's partials go to an output row along the same core dimension. Serial: the pool's test of
// overlapping operands counts the rows of inputs only (pool.cpp), and a pass's work grows with the
// square of the rows' length anyway.
template <auto Pass, class Sig = decltype(Pass)>
struct RowsGrad;

template <auto Pass, class... A, bool Nothrow>
struct RowsGrad<Pass, Dual1 (*)(Direction, A...) noexcept(Nothrow)> {
  static constexpr int nin = static_cast<int>(sizeof...(A));
  static constexpr int nout = 1 + nin;
  static constexpr int nargs = nin + nout;
  static_assert(nargs <= kMaxOperands);
  static constexpr bool can_fail = !Nothrow;
  static constexpr bool row[] = {std::is_same_v<detail::Bare<A>, Row>...};

  // The position of input K's core dimension among the inputs' (each row has its own).
  static constexpr int core_index(std::size_t k) {
    int c = 0;
    for (std::size_t i = 0; i < k; ++i) {
      c += row[i] ? 1 : 0;
    }
    return c;
  }
  static constexpr int cores = core_index(sizeof...(A));

  template <std::size_t K>
  static auto argument(char* const* data, const npy_intp* dims, const npy_intp* steps, npy_intp i) {
    const char* p = data[K] + i * steps[K];
    if constexpr (row[K]) {
      constexpr int c = core_index(K);
      return Row(p, steps[nargs + c], dims[1 + c]);
    } else {
      return *reinterpret_cast<const double*>(p);
    }
  }

  template <std::size_t K, class Call>
  static void partials(const Call& call, char* const* data, const npy_intp* dims,
                       const npy_intp* steps, npy_intp i) {
    char* out = data[nin + 1 + K] + i * steps[nin + 1 + K];
    if constexpr (row[K]) {
      constexpr int c = core_index(K);
      const npy_intp step = steps[nargs + cores + c];  // the output rows' strides follow
      for (npy_intp e = 0; e < dims[1 + c]; ++e) {
        *reinterpret_cast<double*>(out + e * step) =
            call(Direction{K, static_cast<std::size_t>(e)}).d[0];
      }
    } else {
      *reinterpret_cast<double*>(out) = call(Direction{K}).d[0];
    }
  }

  template <std::size_t... K>
  static void element(char* const* data, const npy_intp* dims, const npy_intp* steps, npy_intp i,
                      std::index_sequence<K...>) {
    const auto call = [&](Direction at) { return Pass(at, argument<K>(data, dims, steps, i)...); };
    *reinterpret_cast<double*>(data[nin] + i * steps[nin]) = call(Direction::none()).v;
    (partials<K>(call, data, dims, steps, i), ...);
  }

  static int loop(PyArrayMethod_Context* /*context*/, char* const data[], const npy_intp dims[],
                  const npy_intp steps[], NpyAuxData* /*auxdata*/) {
    const auto inputs = std::index_sequence_for<A...>{};
    npy_intp i = 0;
    if constexpr (Nothrow) {
      for (; i < dims[0]; ++i) {
        element(data, dims, steps, i, inputs);
      }
      return 0;
    } else {
      try {
        for (; i < dims[0]; ++i) {
          element(data, dims, steps, i, inputs);
        }
        elements_finished += dims[0];
        return 0;
      } catch (const std::invalid_argument& e) {
        return fail(PyExc_ValueError, e.what(), elements_finished + i);
      } catch (const std::bad_alloc&) {
        return fail_no_memory();
      }
    }
  }

  // "(n),()->(),(n),()": the inputs, then the value and one output shaped as each input.
  static std::string signature() {
    static const char* const names[] = {"n", "k"};
    static_assert(cores <= 2, "a third core dimension needs a third name");
    std::string in;
    std::string out = "()";
    int c = 0;
    for (int k = 0; k < nin; ++k) {
      const std::string shape = row[k] ? std::string("(") + names[c++] + ")" : "()";
      in += (k == 0 ? "" : ",") + shape;
      out += "," + shape;
    }
    return in + "->" + out;
  }
};

// "<name>_grad", kept for good: a ufunc keeps a pointer to its name.
const char* grad_name(const char* name) {
  static std::deque<std::string> names;
  return names.emplace_back(std::string(name) + "_grad").c_str();
}

// The ufunc of the partials of row R (src/formulas/row.hpp).
template <class R>
Entry grad_entry() {
  if constexpr (formulas::over_sequences<R>) {
    using G = RowsGrad<&grad::Pass<R, Row>::run>;
    static_assert(std::size(R::params) == static_cast<std::size_t>(G::nin));
    Entry e{grad_name(R::name), R::summary,     {}, "partials", G::nin, G::nout, G::can_fail,
            cost_of<R>,         G::signature(), {}};
    for (std::size_t k = 0; k < std::size(R::params); ++k) {
      e.params.push_back(
          {R::params[k].name, G::row[k] ? "sequence" : "float", R::params[k].default_value});
    }
    Loop l{&G::loop, {}};
    for (int k = 0; k < G::nargs; ++k) {
      l.types[k] = NPY_DOUBLE;
    }
    e.loops.push_back(l);
    return e;
  } else {
    Entry e = entry<R, &grad::ScalarPartials<R>::run, cost_of<R>>();
    e.name = grad_name(R::name);
    return e;
  }
}

// The ufuncs of the partials of the table T's rows with a floating-point result, in its order.
template <class T>
Table grad_table_of() {
  Table entries;
  formulas::for_each_row<T>([&entries](auto row) {
    if constexpr (grad::has_partials<decltype(row)>) {
      entries.push_back(grad_entry<decltype(row)>());
    }
  });
  return entries;
}

}  // namespace

const Table grad_equity = grad_table_of<formulas::equity::table>();
const Table grad_options = grad_table_of<formulas::options::table>();
const Table grad_forwards = grad_table_of<formulas::forwards::table>();
const Table grad_rates = grad_table_of<formulas::rates::table>();

}  // namespace quorvant::ufunc
