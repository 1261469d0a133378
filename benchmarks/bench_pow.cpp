// glibc's pow per element against the pow kernel the probe takes here (pow.hpp), over the same
// contiguous arrays of pairs, timed side by side: the rounds alternate between the two and each
// keeps its fastest. Writes a Markdown table of nanoseconds per element and their ratio.
//
//   bench_pow [--quick]   1,000,000 pairs and 25 rounds; --quick: 100,000 and 5
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernels/pow.hpp"
#include "kernels/probe.hpp"

namespace {

// Times std::pow against the selected kernel on three families of pairs, and prints a row only if
// both gave identical bits. The pairs are generated once, then main passes each computation to
// seconds and keeps the minimum over the rounds. The kernel must be chosen before pow_choice is
// read; with none selected, the program prints the reason and ends successfully.
struct Inputs {
  const char* name;
  std::vector<double> x, y;
};

std::vector<Inputs> inputs(std::size_t n) {
  // The fixed seed repeats the same draws on each run; reordering the draws below would change the
  // data.
  std::mt19937_64 gen(1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double periods[] = {1.0, 2.0, 4.0, 12.0, 365.0};
  std::vector<Inputs> all = {{"(1 + r/m)^(m t), r in [-0.1, 0.1], t in [0, 30]", {}, {}},
                             {"x in [0.5, 2], y in [-100, 100]", {}, {}},
                             {"x = 2^u, u in [-100, 100], y in [-5, 5]", {}, {}}};
  for (Inputs& in : all) {
    in.x.resize(n);
    in.y.resize(n);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double m = periods[i % 5];
    // For i = 3, m is 12; a draw of 0.75 gives r = 0.05 and x = 1.004167, and a next draw of 0.5
    // gives y = 180.
    all[0].x[i] = 1.0 + (-0.1 + 0.2 * unit(gen)) / m;
    all[0].y[i] = m * 30.0 * unit(gen);
    all[1].x[i] = 0.5 + 1.5 * unit(gen);
    all[1].y[i] = -100.0 + 200.0 * unit(gen);
    // Drawing the exponent uniformly covers all magnitudes evenly; a uniform x would almost never
    // be small.
    all[2].x[i] = std::exp2(-100.0 + 200.0 * unit(gen));
    all[2].y[i] = -5.0 + 10.0 * unit(gen);
  }
  return all;
}

template <class F>
double seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const std::size_t n = quick ? 100'000 : 1'000'000;
  const int rounds = quick ? 5 : 25;
  quorvant::kernels::choose();
  const quorvant::kernels::PairChoice& choice = quorvant::kernels::pow_choice();
  std::printf("pow kernel: %s (%s)\n\n", choice.name, choice.reason.c_str());
  if (choice.kernel == nullptr) {
    return 0;
  }
  // The four-lane kernel of the same order beside an eight-lane one.
  const bool eight = choice.lanes == 8;
  const quorvant::kernels::PairBlockFunction four = !eight         ? choice.kernel
                                                    : choice.fused ? quorvant::kernels::pow_fused
                                                                   : quorvant::kernels::pow_unfused;
  std::printf(
      "| inputs | glibc pow | kernel | speed-up | four lanes | speed-up |\n"
      "|---|---|---|---|---|---|\n");
  std::vector<double> want(n);
  std::vector<double> got(n);
  std::vector<double> got4(n);
  for (const Inputs& in : inputs(n)) {
    double libc = 1e300;
    double kernel = 1e300;
    double kernel4 = 1e300;
    for (int r = 0; r < rounds; ++r) {
      libc = std::min(libc, seconds([&] {
                        for (std::size_t i = 0; i < n; ++i) {
                          want[i] = std::pow(in.x[i], in.y[i]);
                        }
                      }));
      kernel = std::min(kernel,
                        seconds([&] { choice.kernel(in.x.data(), in.y.data(), got.data(), n); }));
      kernel4 = std::min(kernel4, seconds([&] { four(in.x.data(), in.y.data(), got4.data(), n); }));
    }
    if (std::memcmp(want.data(), got.data(), n * sizeof(double)) != 0 ||
        std::memcmp(want.data(), got4.data(), n * sizeof(double)) != 0) {
      std::fprintf(stderr, "bench_pow: the kernel's bits differ from glibc's on %s\n", in.name);
      return 1;
    }
    const double per = 1e9 / static_cast<double>(n);
    std::printf("| %s | %.2f ns | %.2f ns | %.2f | %.2f ns | %.2f |\n", in.name, libc * per,
                kernel * per, libc / kernel, kernel4 * per, libc / kernel4);
  }
  return 0;
}
