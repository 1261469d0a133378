// The ufuncs of the partials, one per formula, named <name>_grad, whose outputs are the value and
// the partial along each floating-point parameter in order (for a pair result, the first and
// second of each in turn; for a sequence, a row of one partial per element, along the core
// dimension of the sequence). Each element runs what the public functions of quorvant/grad.hpp
// run (src/grad/formulas.hpp), compiled with the same floating-point flags, so every layout and
// thread count gives their bits; exp, log and pow are the C library's calls.
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "grad/formulas.hpp"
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
        return raise(PyExc_ValueError, e.what(), elements_finished + i);
      } catch (const std::bad_alloc&) {
        return raise_no_memory();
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

template <auto Pass>
Entry rows_entry(const char* name) {
  using G = RowsGrad<Pass>;
  Entry e{name, G::nin, G::nout, G::can_fail, pool::kCallsLibm, G::signature(), {}};
  Loop l{&G::loop, {}};
  for (int k = 0; k < G::nargs; ++k) {
    l.types[k] = NPY_DOUBLE;
  }
  e.loops.push_back(l);
  return e;
}

}  // namespace

const Table grad_equity = {
    entry<&grad::equity::market_cap::run>("market_cap_grad"),
    entry<&grad::equity::ownership_fraction::run>("ownership_fraction_grad"),
    entry<&grad::equity::return_simple::run>("return_simple_grad"),
    rows_entry<&grad::equity::index_price_weighted<Row>>("index_price_weighted_grad"),
    rows_entry<&grad::equity::index_cap_weighted<Row>>("index_cap_weighted_grad"),
    rows_entry<&grad::equity::index_value_line_geo<Row>>("index_value_line_geo_grad"),
    rows_entry<&grad::equity::index_value_line_arith<Row>>("index_value_line_arith_grad"),
    entry<&grad::equity::profit_simple::run, pool::kCallsLibm>("profit_simple_grad"),
    entry<&grad::equity::profit_with_costs::run, pool::kCallsLibm>("profit_with_costs_grad"),
    entry<&grad::equity::ddm_single_period::run>("ddm_single_period_grad"),
    rows_entry<&grad::equity::ddm_multi_period<Row>>("ddm_multi_period_grad"),
    rows_entry<&grad::equity::ddm_infinite<Row>>("ddm_infinite_grad"),
    entry<&grad::equity::cost_of_equity::run>("cost_of_equity_grad"),
    entry<&grad::equity::ddm_gordon_growth::run>("ddm_gordon_growth_grad"),
};

const Table grad_options = {
    entry<&grad::options::payoff_call::run>("payoff_call_grad"),
    entry<&grad::options::payoff_put::run>("payoff_put_grad"),
    entry<&grad::options::payoff_asian_call::run>("payoff_asian_call_grad"),
    entry<&grad::options::payoff_binomial_call::run>("payoff_binomial_call_grad"),
    entry<&grad::options::hedge_ratio_binomial::run>("hedge_ratio_binomial_grad"),
    entry<&grad::options::loan_binomial::run>("loan_binomial_grad"),
    entry<&grad::options::price_binomial_one_period::run, pool::kCallsLibm>(
        "price_binomial_one_period_grad"),
    entry<&grad::options::price_risk_neutral_one_period::run, pool::kCallsLibm>(
        "price_risk_neutral_one_period_grad"),
    entry<&grad::options::profit_call::run, pool::kCallsLibm>("profit_call_grad"),
};

const Table grad_forwards = {
    entry<&grad::forwards::forward_price_no_div::run, pool::kCallsLibm>(
        "forward_price_no_div_grad"),
    entry<&grad::forwards::forward_price_with_div::run, pool::kCallsLibm>(
        "forward_price_with_div_grad"),
    entry<&grad::forwards::forward_price_cont_yield::run, pool::kCallsLibm>(
        "forward_price_cont_yield_grad"),
};

const Table grad_rates = {
    entry<&grad::rates::compound_discrete::run, pool::kCallsLibm>("compound_discrete_grad"),
    entry<&grad::rates::compound_continuous::run, pool::kCallsLibm>("compound_continuous_grad"),
    entry<&grad::rates::roll_forward_cont::run, pool::kCallsLibm>("roll_forward_cont_grad"),
    entry<&grad::rates::roll_back_cont::run, pool::kCallsLibm>("roll_back_cont_grad"),
    entry<&grad::rates::nominal_to_continuous::run, pool::kCallsLibm>("nominal_to_continuous_grad"),
    entry<&grad::rates::continuous_to_nominal::run, pool::kCallsLibm>("continuous_to_nominal_grad"),
};

}  // namespace quorvant::ufunc
