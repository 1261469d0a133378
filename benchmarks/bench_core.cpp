// Every core function beside its floor: the same steps of src/steps/ that the core compiles,
// expanded inline in the benchmark, so the compiler sees them whole. The core is called as a user
// links it (a static library, no LTO).
// Run by scripts/bench, which takes the fastest repetition of each and writes docs/benchmarks.md.
//
// Names: "<group>/<function>" and "<group>/<function>/floor", with "/<n>" for sequences.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvant/equity.hpp"
#include "quorvant/forwards.hpp"
#include "quorvant/options.hpp"
#include "quorvant/rates.hpp"
#include "steps/equity.hpp"
#include "steps/forwards.hpp"
#include "steps/options.hpp"
#include "steps/rates.hpp"

namespace {

namespace eq = quorvant::equity;
namespace op = quorvant::options;
namespace fw = quorvant::forwards;
namespace rt = quorvant::rates;
namespace se = quorvant::steps::equity;
namespace so = quorvant::steps::options;
namespace sf = quorvant::steps::forwards;
namespace sr = quorvant::steps::rates;

struct Args {
  double x[9];
};

// The arguments pass through memory on every iteration (DoNotOptimize's memory clobber), so
// neither the call nor its inline floor can be folded or hoisted out of the loop.
template <class F>
void Register(const std::string& name, Args args, F f) {
  benchmark::RegisterBenchmark(name.c_str(), [args, f](benchmark::State& state) mutable {
    for (auto _ : state) {
      benchmark::DoNotOptimize(args);
      auto result = f(args.x);
      benchmark::DoNotOptimize(result);
    }
  });
}

template <class Core, class Floor>
void Pair(const std::string& name, Args args, Core core, Floor floor) {
  Register(name, args, core);
  Register(name + "/floor", args, floor);
}

// The steps of src/steps/ called with the arguments x[0], x[1], ..., each converted to its
// parameter's type (int for m): the very statements the core compiles, inline here.
template <class P>
struct Arity;
template <class R, class... A>
struct Arity<R (*)(A...)> {
  static constexpr std::size_t value = sizeof...(A);
  template <std::size_t I>
  using Param = std::tuple_element_t<I, std::tuple<A...>>;
};
template <class R, class... A>
struct Arity<R (*)(A...) noexcept> : Arity<R (*)(A...)> {};

template <auto F, std::size_t... I>
auto Expand(const double* x, std::index_sequence<I...>) {
  using A = Arity<decltype(F)>;
  return F(static_cast<typename A::template Param<I>>(x[I])...);
}

template <auto F>
auto Steps(const double* x) {
  return Expand<F>(x, std::make_index_sequence<Arity<decltype(F)>::value>{});
}

// A core function beside its floor, the same formula's steps inline.
template <auto F, class Core>
void Pair(const std::string& name, Args args, Core core) {
  Register(name, args, core);
  Register(name + "/floor", args, [](const double* x) { return Steps<F>(x); });
}

void Scalars() {
  Pair<se::market_cap<>>("equity/market_cap", {{1e6, 25.5}},
                         [](const double* x) { return eq::market_cap(x[0], x[1]); });
  Pair<se::ownership_fraction<>>("equity/ownership_fraction", {{1e3, 1e6}}, [](const double* x) {
    return eq::ownership_fraction(x[0], x[1]);
  });
  Pair<se::return_simple<>>("equity/return_simple", {{110.0, 100.0}},
                            [](const double* x) { return eq::return_simple(x[0], x[1]); });
  Pair<se::profit_simple<>>(
      "equity/profit_simple", {{100.0, 110.0, 0.05, 0.5}},
      [](const double* x) { return eq::profit_simple(x[0], x[1], x[2], x[3]); });
  Pair<se::profit_with_costs<>>(
      "equity/profit_with_costs", {{100.0, 110.0, 0.05, 0.5, 2.0, 101.0}},
      [](const double* x) { return eq::profit_with_costs(x[0], x[1], x[2], x[3], x[4], x[5]); });
  Pair<se::ddm_single_period<>>(
      "equity/ddm_single_period", {{2.0, 102.0, 0.08}},
      [](const double* x) { return eq::ddm_single_period(x[0], x[1], x[2]); });
  Pair<se::cost_of_equity<>>("equity/cost_of_equity", {{2.0, 102.0, 100.0}},
                             [](const double* x) { return eq::cost_of_equity(x[0], x[1], x[2]); });
  Pair<se::ddm_gordon_growth<>>(
      "equity/ddm_gordon_growth", {{2.0, 0.08, 0.03}},
      [](const double* x) { return eq::ddm_gordon_growth(x[0], x[1], x[2]); });

  Pair<so::payoff_call<>>("options/payoff_call", {{110.0, 100.0}},
                          [](const double* x) { return op::payoff_call(x[0], x[1]); });
  Pair<so::payoff_put<>>("options/payoff_put", {{90.0, 100.0}},
                         [](const double* x) { return op::payoff_put(x[0], x[1]); });
  Pair<so::payoff_asian_call<>>("options/payoff_asian_call", {{105.0, 100.0}},
                                [](const double* x) { return op::payoff_asian_call(x[0], x[1]); });
  Pair<so::payoff_binomial_call<>>(
      "options/payoff_binomial_call", {{120.0, 80.0, 100.0}},
      [](const double* x) { return op::payoff_binomial_call(x[0], x[1], x[2]); });
  Pair<so::hedge_ratio_binomial<>>(
      "options/hedge_ratio_binomial", {{20.0, 0.0, 120.0, 80.0}},
      [](const double* x) { return op::hedge_ratio_binomial(x[0], x[1], x[2], x[3]); });
  Pair<so::loan_binomial<>>(
      "options/loan_binomial", {{20.0, 0.0, 120.0, 80.0, 0.05}},
      [](const double* x) { return op::loan_binomial(x[0], x[1], x[2], x[3], x[4]); });
  Pair<so::price_binomial_one_period<>>(
      "options/price_binomial_one_period", {{100.0, 0.5, 38.0, 0.05, 1.0}},
      [](const double* x) { return op::price_binomial_one_period(x[0], x[1], x[2], x[3], x[4]); });
  Pair<so::price_risk_neutral_one_period<>>(
      "options/price_risk_neutral_one_period", {{100.0, 120.0, 80.0, 20.0, 0.0, 0.05, 1.0}},
      [](const double* x) {
        return op::price_risk_neutral_one_period(x[0], x[1], x[2], x[3], x[4], x[5], x[6]);
      });
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Pair<so::check_put_call_parity<>>(
      "options/check_put_call_parity", {{10.0, 5.0, 100.0, 105.0, 0.05, 1.0, 0.0, nan, 1e-8}},
      [](const double* x) {
        return op::check_put_call_parity(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8]);
      });
  Pair<so::profit_call<>>(
      "options/profit_call", {{110.0, 100.0, 5.0, 0.05, 0.5}},
      [](const double* x) { return op::profit_call(x[0], x[1], x[2], x[3], x[4]); });

  Pair<sf::forward_price_no_div<>>(
      "forwards/forward_price_no_div", {{100.0, 0.05, 0.5}},
      [](const double* x) { return fw::forward_price_no_div(x[0], x[1], x[2]); });
  Pair<sf::forward_price_with_div<>>(
      "forwards/forward_price_with_div", {{100.0, 2.0, 0.05, 0.5}},
      [](const double* x) { return fw::forward_price_with_div(x[0], x[1], x[2], x[3]); });
  Pair<sf::forward_price_cont_yield<>>(
      "forwards/forward_price_cont_yield", {{100.0, 0.05, 0.02, 0.5}},
      [](const double* x) { return fw::forward_price_cont_yield(x[0], x[1], x[2], x[3]); });

  Pair<sr::compound_discrete<>>(
      "rates/compound_discrete", {{1000.0, 0.05, 12.0, 2.0}}, [](const double* x) {
        return rt::compound_discrete(x[0], x[1], static_cast<int>(x[2]), x[3]);
      });
  Pair<sr::compound_continuous<>>(
      "rates/compound_continuous", {{1000.0, 0.05, 2.0}},
      [](const double* x) { return rt::compound_continuous(x[0], x[1], x[2]); });
  Pair<sr::roll_forward_cont<>>(
      "rates/roll_forward_cont", {{1000.0, 0.05, 2.0}},
      [](const double* x) { return rt::roll_forward_cont(x[0], x[1], x[2]); });
  Pair<sr::roll_back_cont<>>("rates/roll_back_cont", {{1000.0, 0.05, 2.0}},
                             [](const double* x) { return rt::roll_back_cont(x[0], x[1], x[2]); });
  Pair<sr::nominal_to_continuous<>>(
      "rates/nominal_to_continuous", {{0.05, 12.0}},
      [](const double* x) { return rt::nominal_to_continuous(x[0], x[1]); });
  Pair<sr::continuous_to_nominal<>>(
      "rates/continuous_to_nominal", {{0.05, 12.0}},
      [](const double* x) { return rt::continuous_to_nominal(x[0], x[1]); });
}

// Sequences: prices near 100, each "now" price 1% off its "prev" price either way, and a rate of
// 0.05% per period, so that products and powers stay finite at every n (1.0005^1e6 is 1.4e217).
struct Series {
  std::vector<double> now, prev, dividends;
  explicit Series(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const double p = 100.0 + static_cast<double>(i % 7);
      prev.push_back(p);
      now.push_back(p * (i % 2 == 0 ? 1.01 : 0.99));
      dividends.push_back(1.0 + 0.01 * static_cast<double>(i % 5));
    }
  }
};

template <class F>
void RegisterSeq(const std::string& name, F f) {
  for (const std::size_t n : {std::size_t{10}, std::size_t{1000}, std::size_t{1000000}}) {
    benchmark::RegisterBenchmark(
        (name + "/" + std::to_string(n)).c_str(), [f, n](benchmark::State& state) {
          const Series s(n);
          double scalar = 0.0005;
          for (auto _ : state) {
            benchmark::DoNotOptimize(scalar);
            const double result = f(s, scalar);
            benchmark::DoNotOptimize(result);
          }
          state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
        });
  }
}

template <class Core, class Floor>
void SeqPair(const std::string& name, Core core, Floor floor) {
  RegisterSeq(name, core);
  RegisterSeq(name + "/floor", floor);
}

void Sequences() {
  SeqPair(
      "equity/index_price_weighted",
      [](const Series& s, double) { return eq::index_price_weighted(s.prev, 3.0); },
      [](const Series& s, double) { return se::index_price_weighted(s.prev, 3.0); });
  SeqPair(
      "equity/index_cap_weighted",
      [](const Series& s, double J) { return eq::index_cap_weighted(100.0, s.now, s.prev, J); },
      [](const Series& s, double J) { return se::index_cap_weighted(100.0, s.now, s.prev, J); });
  SeqPair(
      "equity/index_value_line_geo",
      [](const Series& s, double) { return eq::index_value_line_geo(100.0, s.now, s.prev); },
      [](const Series& s, double) { return se::index_value_line_geo(100.0, s.now, s.prev); });
  SeqPair(
      "equity/index_value_line_arith",
      [](const Series& s, double) { return eq::index_value_line_arith(100.0, s.now, s.prev); },
      [](const Series& s, double) { return se::index_value_line_arith(100.0, s.now, s.prev); });
  SeqPair(
      "equity/ddm_multi_period",
      [](const Series& s, double r) { return eq::ddm_multi_period(s.dividends, 100.0, r); },
      [](const Series& s, double r) { return se::ddm_multi_period(s.dividends, 100.0, r); });
  SeqPair(
      "equity/ddm_infinite",
      [](const Series& s, double r) { return eq::ddm_infinite(s.dividends, r); },
      [](const Series& s, double r) { return se::ddm_infinite(s.dividends, r); });
}

}  // namespace

int main(int argc, char** argv) {
  Scalars();
  Sequences();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
