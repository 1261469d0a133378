// Every core function beside its floor: the same steps written inline in the benchmark, so the
// compiler sees them whole. The core is called as a user links it (a static library, no LTO).
// Run by scripts/bench, which takes the fastest repetition of each and writes docs/benchmarks.md.
//
// Names: "<group>/<function>" and "<group>/<function>/floor", with "/<n>" for sequences.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "quorvant/equity.hpp"
#include "quorvant/forwards.hpp"
#include "quorvant/options.hpp"
#include "quorvant/rates.hpp"

namespace {

namespace eq = quorvant::equity;
namespace op = quorvant::options;
namespace fw = quorvant::forwards;
namespace rt = quorvant::rates;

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

double PayoffCall(double ST, double K) { return ST > K ? ST - K : 0.0; }

void Scalars() {
  Pair(
      "equity/market_cap", {{1e6, 25.5}},
      [](const double* x) { return eq::market_cap(x[0], x[1]); },
      [](const double* x) { return x[0] * x[1]; });
  Pair(
      "equity/ownership_fraction", {{1e3, 1e6}},
      [](const double* x) { return eq::ownership_fraction(x[0], x[1]); },
      [](const double* x) {
        if (x[1] <= 0.0) throw std::invalid_argument("shares_outstanding must be > 0");
        return x[0] / x[1];
      });
  Pair(
      "equity/return_simple", {{110.0, 100.0}},
      [](const double* x) { return eq::return_simple(x[0], x[1]); },
      [](const double* x) {
        if (x[1] == 0.0) throw std::invalid_argument("Previous price must be nonzero");
        const double q = x[0] / x[1];
        return q - 1.0;
      });
  Pair(
      "equity/profit_simple", {{100.0, 110.0, 0.05, 0.5}},
      [](const double* x) { return eq::profit_simple(x[0], x[1], x[2], x[3]); },
      [](const double* x) {
        const double f = std::exp(x[2] * x[3]);
        return x[1] - f * x[0];
      });
  Pair(
      "equity/profit_with_costs", {{100.0, 110.0, 0.05, 0.5, 2.0, 101.0}},
      [](const double* x) { return eq::profit_with_costs(x[0], x[1], x[2], x[3], x[4], x[5]); },
      [](const double* x) {
        const double a = x[1] + x[4];
        const double f = std::exp(x[2] * x[3]);
        return a - f * x[5];
      });
  Pair(
      "equity/ddm_single_period", {{2.0, 102.0, 0.08}},
      [](const double* x) { return eq::ddm_single_period(x[0], x[1], x[2]); },
      [](const double* x) {
        const double num = x[0] + x[1];
        const double den = 1.0 + x[2];
        return num / den;
      });
  Pair(
      "equity/cost_of_equity", {{2.0, 102.0, 100.0}},
      [](const double* x) { return eq::cost_of_equity(x[0], x[1], x[2]); },
      [](const double* x) {
        if (x[2] == 0.0) throw std::invalid_argument("S0 must be nonzero");
        const double q = (x[0] + x[1]) / x[2];
        return q - 1.0;
      });
  Pair(
      "equity/ddm_gordon_growth", {{2.0, 0.08, 0.03}},
      [](const double* x) { return eq::ddm_gordon_growth(x[0], x[1], x[2]); },
      [](const double* x) {
        if (x[2] >= x[1]) throw std::invalid_argument("g must be less than r");
        return x[0] / (x[1] - x[2]);
      });

  Pair(
      "options/payoff_call", {{110.0, 100.0}},
      [](const double* x) { return op::payoff_call(x[0], x[1]); },
      [](const double* x) { return x[0] > x[1] ? x[0] - x[1] : 0.0; });
  Pair(
      "options/payoff_put", {{90.0, 100.0}},
      [](const double* x) { return op::payoff_put(x[0], x[1]); },
      [](const double* x) { return x[1] > x[0] ? x[1] - x[0] : 0.0; });
  Pair(
      "options/payoff_asian_call", {{105.0, 100.0}},
      [](const double* x) { return op::payoff_asian_call(x[0], x[1]); },
      [](const double* x) { return x[0] > x[1] ? x[0] - x[1] : 0.0; });
  Pair(
      "options/payoff_binomial_call", {{120.0, 80.0, 100.0}},
      [](const double* x) { return op::payoff_binomial_call(x[0], x[1], x[2]); },
      [](const double* x) {
        return std::pair{PayoffCall(x[0], x[2]), PayoffCall(x[1], x[2])};
      });
  Pair(
      "options/hedge_ratio_binomial", {{20.0, 0.0, 120.0, 80.0}},
      [](const double* x) { return op::hedge_ratio_binomial(x[0], x[1], x[2], x[3]); },
      [](const double* x) {
        const double dc = x[0] - x[1];
        const double ds = x[2] - x[3];
        return dc / ds;
      });
  Pair(
      "options/loan_binomial", {{20.0, 0.0, 120.0, 80.0, 0.05}},
      [](const double* x) { return op::loan_binomial(x[0], x[1], x[2], x[3], x[4]); },
      [](const double* x) {
        const double Delta = (x[0] - x[1]) / (x[2] - x[3]);
        const double t = Delta * x[3] - x[1];
        return t / (x[4] + 1.0);
      });
  Pair(
      "options/price_binomial_one_period", {{100.0, 0.5, 38.0, 0.05, 1.0}},
      [](const double* x) { return op::price_binomial_one_period(x[0], x[1], x[2], x[3], x[4]); },
      [](const double* x) {
        const double a = x[0] * x[1];
        const double f = std::pow(x[3] + 1.0, x[4]);
        return a - f * x[2];
      });
  Pair(
      "options/price_risk_neutral_one_period", {{100.0, 120.0, 80.0, 20.0, 0.0, 0.05, 1.0}},
      [](const double* x) {
        return op::price_risk_neutral_one_period(x[0], x[1], x[2], x[3], x[4], x[5], x[6]);
      },
      [](const double* x) {
        const double d = x[2] / x[0];
        const double g = std::exp(x[5] * x[6]);
        const double u = x[1] / x[0];
        const double p = (g - d) / (u - d);
        const double disc = std::exp(-x[5] * x[6]);
        const double down = (1.0 - p) * x[4];
        const double expected = down + p * x[3];
        return disc * expected;
      });
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Pair(
      "options/check_put_call_parity", {{10.0, 5.0, 100.0, 105.0, 0.05, 1.0, 0.0, nan, 1e-8}},
      [](const double* x) {
        return op::check_put_call_parity(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8]);
      },
      [](const double* x) {
        const double Kd = std::exp(-x[4] * x[5]) * x[3];
        double lhs = 0.0;
        double rhs = 0.0;
        if (std::isnan(x[7])) {
          lhs = x[2] + x[1];
          rhs = Kd + (x[0] + x[6]);
        } else {
          lhs = x[2] * std::exp((x[7] - x[4]) * x[5]) + x[1];
          rhs = Kd + x[0];
        }
        return x[8] > std::fabs(lhs - rhs);
      });
  Pair(
      "options/profit_call", {{110.0, 100.0, 5.0, 0.05, 0.5}},
      [](const double* x) { return op::profit_call(x[0], x[1], x[2], x[3], x[4]); },
      [](const double* x) {
        const double payoff = PayoffCall(x[0], x[1]);
        const double carry = std::exp(x[3] * x[4]) * x[2];
        return payoff - carry;
      });

  Pair(
      "forwards/forward_price_no_div", {{100.0, 0.05, 0.5}},
      [](const double* x) { return fw::forward_price_no_div(x[0], x[1], x[2]); },
      [](const double* x) { return std::exp(x[1] * x[2]) * x[0]; });
  Pair(
      "forwards/forward_price_with_div", {{100.0, 2.0, 0.05, 0.5}},
      [](const double* x) { return fw::forward_price_with_div(x[0], x[1], x[2], x[3]); },
      [](const double* x) {
        const double e = std::exp(x[2] * x[3]);
        return e * (x[0] - x[1]);
      });
  Pair(
      "forwards/forward_price_cont_yield", {{100.0, 0.05, 0.02, 0.5}},
      [](const double* x) { return fw::forward_price_cont_yield(x[0], x[1], x[2], x[3]); },
      [](const double* x) {
        const double d = x[1] - x[2];
        return std::exp(d * x[3]) * x[0];
      });

  Pair(
      "rates/compound_discrete", {{1000.0, 0.05, 12.0, 2.0}},
      [](const double* x) {
        return rt::compound_discrete(x[0], x[1], static_cast<int>(x[2]), x[3]);
      },
      [](const double* x) {
        const double mm = static_cast<double>(static_cast<int>(x[2]));
        const double b = x[1] / mm + 1.0;
        const double y = mm * x[3];
        return std::pow(b, y) * x[0];
      });
  Pair(
      "rates/compound_continuous", {{1000.0, 0.05, 2.0}},
      [](const double* x) { return rt::compound_continuous(x[0], x[1], x[2]); },
      [](const double* x) { return std::exp(x[1] * x[2]) * x[0]; });
  Pair(
      "rates/roll_forward_cont", {{1000.0, 0.05, 2.0}},
      [](const double* x) { return rt::roll_forward_cont(x[0], x[1], x[2]); },
      [](const double* x) { return std::exp(x[1] * x[2]) * x[0]; });
  Pair(
      "rates/roll_back_cont", {{1000.0, 0.05, 2.0}},
      [](const double* x) { return rt::roll_back_cont(x[0], x[1], x[2]); },
      [](const double* x) {
        const double n = -x[1];
        return std::exp(n * x[2]) * x[0];
      });
  Pair(
      "rates/nominal_to_continuous", {{0.05, 12.0}},
      [](const double* x) { return rt::nominal_to_continuous(x[0], x[1]); },
      [](const double* x) {
        const double b = x[0] / x[1] + 1.0;
        return std::log(b) * x[1];
      });
  Pair(
      "rates/continuous_to_nominal", {{0.05, 12.0}},
      [](const double* x) { return rt::continuous_to_nominal(x[0], x[1]); },
      [](const double* x) {
        const double d = std::exp(x[0] / x[1]) - 1.0;
        return d * x[1];
      });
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

double SumInOrder(const std::vector<double>& v) {
  double s = 0.0;
  for (const double x : v) {
    s = s + x;
  }
  return s;
}

double Discounted(const std::vector<double>& d, double v) {
  double s = 0.0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    s = s + d[i] / std::pow(v, static_cast<double>(i + 1));
  }
  return s;
}

void RequirePaired(const std::vector<double>& now, const std::vector<double>& prev) {
  if (prev.size() < now.size()) throw std::invalid_argument("prices_prev is shorter");
}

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
      [](const Series& s, double) { return SumInOrder(s.prev) / 3.0; });
  SeqPair(
      "equity/index_cap_weighted",
      [](const Series& s, double J) { return eq::index_cap_weighted(100.0, s.now, s.prev, J); },
      [](const Series& s, double J) {
        const double a = SumInOrder(s.now);
        const double c = SumInOrder(s.prev) + J;
        return (a / c) * 100.0;
      });
  SeqPair(
      "equity/index_value_line_geo",
      [](const Series& s, double) { return eq::index_value_line_geo(100.0, s.now, s.prev); },
      [](const Series& s, double) {
        RequirePaired(s.now, s.prev);
        double p = 1.0;
        for (std::size_t i = 0; i < s.now.size(); ++i) {
          const double ratio = s.now[i] / s.prev[i];
          p = p * ratio;
        }
        const double e = 1.0 / static_cast<double>(s.now.size());
        return std::pow(p, e) * 100.0;
      });
  SeqPair(
      "equity/index_value_line_arith",
      [](const Series& s, double) { return eq::index_value_line_arith(100.0, s.now, s.prev); },
      [](const Series& s, double) {
        RequirePaired(s.now, s.prev);
        double sum = 0.0;
        for (std::size_t i = 0; i < s.now.size(); ++i) {
          const double ratio = s.now[i] / s.prev[i];
          sum = sum + ratio;
        }
        return (sum / static_cast<double>(s.now.size())) * 100.0;
      });
  SeqPair(
      "equity/ddm_multi_period",
      [](const Series& s, double r) { return eq::ddm_multi_period(s.dividends, 100.0, r); },
      [](const Series& s, double r) {
        const double v = 1.0 + r;
        const double sum = Discounted(s.dividends, v);
        const double t = 100.0 / std::pow(v, static_cast<double>(s.dividends.size()));
        return t + sum;
      });
  SeqPair(
      "equity/ddm_infinite",
      [](const Series& s, double r) { return eq::ddm_infinite(s.dividends, r); },
      [](const Series& s, double r) { return Discounted(s.dividends, 1.0 + r); });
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
