// Every core function beside its floor: the same steps of src/steps/ that the core compiles,
// expanded inline in the benchmark, so the compiler sees them whole. The core is called as a user
// links it (a static library, no LTO). Both come from the formulas' tables (src/formulas/).
// Run by scripts/bench, which takes the fastest repetition of each and writes docs/benchmarks.md.
//
// The arguments are those of the Python benchmarks, written once in benchmarks/functions.py:
// scripts/bench writes its scalars to a file (python benchmarks/functions.py) and names it in
// QUORVANT_BENCH_SCALARS, one line "<group>/<function> <argument>..." per function, each double
// as Python's repr writes it (exact), each sequence as the name of its series (now, prev,
// dividends). An environment variable, not a flag: scripts/bench --before runs an older build of
// this program beside this one with the same flags, and that build has its arguments within.
//
// Names: "<group>/<function>" and "<group>/<function>/floor", with "/<n>" for sequences.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "formulas/equity.hpp"
#include "formulas/forwards.hpp"
#include "formulas/options.hpp"
#include "formulas/rates.hpp"

namespace {

namespace qf = quorvant::formulas;

// Sequences: prices near 100, each "now" price 1% off its "prev" price either way, and a rate of
// 0.05% per period, so that products and powers stay finite at every n (1.0005^1e6 is 1.4e217).
struct Series {
  // Parallel vectors of length n: now[i] and prev[i] belong to the same element.
  std::vector<double> now, prev, dividends;
  explicit Series(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      // The short cycles make the data the same on every run without a random generator. For i =
      // 3, p is 103, now is 103 * 0.99 = 101.97 and the dividend is 1.03.
      const double p = 100.0 + static_cast<double>(i % 7);
      prev.push_back(p);
      // Rises and falls alternate so that a running product of now / prev stays in range: each
      // couple contributes 1.01 * 0.99 = 0.9999, and a million elements give about 2e-22, far from
      // underflow.
      now.push_back(p * (i % 2 == 0 ? 1.01 : 0.99));
      dividends.push_back(1.0 + 0.01 * static_cast<double>(i % 5));
    }
  }
};

constexpr std::size_t kMaxArgs = 9;

// A function's arguments in parameter order: its doubles (and m), and for each sequence which
// series it takes.
struct Args {
  double x[kMaxArgs] = {};  // a sequence's place left 0.0
  std::vector<double> Series::*series[kMaxArgs] = {};
};

// QUORVANT_BENCH_SCALARS's lines by function name.
std::map<std::string, Args> read_scalars() {
  const char* path = std::getenv("QUORVANT_BENCH_SCALARS");
  if (path == nullptr) {
    throw std::runtime_error(
        "QUORVANT_BENCH_SCALARS names no file of arguments: run by scripts/bench, which writes it "
        "from benchmarks/functions.py");
  }
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error(std::string("cannot read ") + path);
  }
  const std::map<std::string, std::vector<double> Series::*> series = {
      {"now", &Series::now}, {"prev", &Series::prev}, {"dividends", &Series::dividends}};
  std::map<std::string, Args> found;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    std::string word;
    words >> name;
    Args& args = found[name];
    for (std::size_t i = 0; words >> word; ++i) {
      if (i == kMaxArgs) {
        throw std::runtime_error(name + ": more than " + std::to_string(kMaxArgs) + " arguments");
      }
      const auto s = series.find(word);
      if (s != series.end()) {
        args.series[i] = s->second;
      } else {
        args.x[i] = std::strtod(word.c_str(), nullptr);  // "nan" included
      }
    }
  }
  return found;
}

template <class P>
struct Params;
template <class R, class... A>
struct Params<R (*)(A...)> {
  using Types = std::tuple<std::remove_cv_t<std::remove_reference_t<A>>...>;
};
template <class R, class... A>
struct Params<R (*)(A...) noexcept> : Params<R (*)(A...)> {};

template <auto F, std::size_t I>
using Param = std::tuple_element_t<I, typename Params<decltype(F)>::Types>;

// Argument I of F: x[I] converted to its parameter's type (int for m), or its series.
template <auto F, std::size_t I>
decltype(auto) argument(const Args& args, const Series* s) {
  if constexpr (std::is_same_v<Param<F, I>, std::vector<double>>) {
    return static_cast<const std::vector<double>&>(s->*args.series[I]);
  } else {
    return static_cast<Param<F, I>>(args.x[I]);
  }
}

template <auto F, std::size_t... I>
auto call(const Args& args, const Series* s, std::index_sequence<I...> /*params*/) {
  return F(argument<F, I>(args, s)...);
}

template <auto F, std::size_t... I>
constexpr bool over_sequences(std::index_sequence<I...> /*params*/) {
  return (std::is_same_v<Param<F, I>, std::vector<double>> || ...);
}

// The arguments pass through memory on every iteration (DoNotOptimize's memory clobber), so
// neither the call nor its inline floor can be folded or hoisted out of the loop.
template <auto F, class Indices>
void Register(const std::string& name, const Args& args, Indices indices) {
  benchmark::RegisterBenchmark(name.c_str(), [args, indices](benchmark::State& state) mutable {
    for (auto _ : state) {
      benchmark::DoNotOptimize(args);
      auto result = call<F>(args, nullptr, indices);
      benchmark::DoNotOptimize(result);
    }
  });
}

template <auto F, class Indices>
void RegisterSeq(const std::string& name, const Args& args, Indices indices) {
  for (const std::size_t n : {std::size_t{10}, std::size_t{1000}, std::size_t{1000000}}) {
    benchmark::RegisterBenchmark(
        (name + "/" + std::to_string(n)).c_str(),
        [args, indices, n](benchmark::State& state) mutable {
          const Series s(n);
          for (auto _ : state) {
            benchmark::DoNotOptimize(args);
            const double result = call<F>(args, &s, indices);
            benchmark::DoNotOptimize(result);
          }
          state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
        });
  }
}

// The core function of each row of T beside its floor, the same formula's steps inline: the
// functions of scalars when Sequences is false, else those over sequences.
template <class T, bool Sequences>
void Pairs(const std::map<std::string, Args>& scalars) {
  qf::for_each_row<T>([&scalars](auto row) {
    using R = decltype(row);
    constexpr auto indices = std::make_index_sequence<std::size(R::params)>{};
    if constexpr (over_sequences<R::function>(indices) == Sequences) {
      const std::string name = std::string(T::group) + "/" + R::name;
      const auto args = scalars.find(name);
      if (args == scalars.end()) {
        throw std::runtime_error(name + ": no arguments in QUORVANT_BENCH_SCALARS");
      }
      if constexpr (Sequences) {
        RegisterSeq<R::function>(name, args->second, indices);
        RegisterSeq<qf::step<R>>(name + "/floor", args->second, indices);
      } else {
        Register<R::function>(name, args->second, indices);
        Register<qf::step<R>>(name + "/floor", args->second, indices);
      }
    }
  });
}

template <bool Sequences>
void Groups(const std::map<std::string, Args>& scalars) {
  Pairs<qf::equity::table, Sequences>(scalars);
  Pairs<qf::options::table, Sequences>(scalars);
  Pairs<qf::forwards::table, Sequences>(scalars);
  Pairs<qf::rates::table, Sequences>(scalars);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const auto scalars = read_scalars();
    Groups<false>(scalars);
    Groups<true>(scalars);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_core: %s\n", e.what());
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
