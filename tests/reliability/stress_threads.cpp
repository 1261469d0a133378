// Thread stress of the core, built with ThreadSanitizer: quorvant_stress [threads] [rounds].
//
// A fixed set of inputs per function (special values, raw bit patterns, ordinary magnitudes,
// sequences of lengths 0 to 12, the refused cases included) is first evaluated on one thread.
// Then every thread evaluates every input, rounds times, each starting at another place in the
// list so that different functions run at the same moment, and all threads read the very same
// argument vectors. Every outcome must equal the serial one to the bit, and ThreadSanitizer must
// report nothing (it exits with 66 when it does).
#include <atomic>
#include <cinttypes>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "targets.hpp"

namespace qr = quorvant::reliability;

namespace {

constexpr int kInputsPerTarget = 48;

struct Case {
  const qr::Target* target;
  qr::Args args;
  qr::Outcome serial;
};

// splitmix64: a fixed sequence, so every run stresses the same inputs.
struct Random {
  std::uint64_t state = 0x5eed5eed5eed5eedULL;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27U)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31U);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kSpecial[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           0.5,
                           2.0,
                           kInf,
                           -kInf,
                           kNaN,
                           5e-324,
                           -5e-324,
                           1e-300,
                           1.7976931348623157e308,
                           709.8,
                           -745.2,
                           12.0,
                           100.0,
                           0.05};
const int kSpecialInts[] = {0, 1, -1, 2, 4, 12, 365, INT_MAX, INT_MIN};

double draw(Random& rng) {
  switch (rng.below(4)) {
    case 0:
      return kSpecial[rng.below(sizeof kSpecial / sizeof kSpecial[0])];
    case 1: {
      const std::uint64_t u = rng.next();
      double d = 0.0;
      std::memcpy(&d, &u, sizeof d);
      return d;
    }
    default:
      return (static_cast<double>(rng.next() >> 11U) / 9007199254740992.0 - 0.5) * 200.0;
  }
}

std::vector<double> draw_sequence(Random& rng) {
  std::vector<double> v(rng.below(13));
  for (double& d : v) {
    d = draw(rng);
  }
  return v;
}

std::vector<Case> make_cases() {
  Random rng;
  std::vector<Case> cases;
  for (const qr::Target& t : qr::kTargets) {
    for (int k = 0; k < kInputsPerTarget; ++k) {
      Case c{&t, {}, {}};
      for (int i = 0; i < t.doubles; ++i) {
        c.args.x[i] = draw(rng);
      }
      c.args.m = rng.below(2) == 0
                     ? kSpecialInts[rng.below(sizeof kSpecialInts / sizeof kSpecialInts[0])]
                     : static_cast<int>(static_cast<std::int32_t>(rng.next()));
      if (t.sequences >= 1) {
        c.args.a = draw_sequence(rng);
      }
      if (t.sequences == 2) {
        c.args.b = draw_sequence(rng);
      }
      c.serial = t.call(c.args);
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 16;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 100;
  const std::vector<Case> cases = make_cases();
  const std::size_t n = cases.size();

  std::atomic<bool> go{false};
  std::atomic<std::uint64_t> mismatches{0};
  std::mutex report;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      while (!go.load(std::memory_order_acquire)) {
        std::this_thread::yield();
      }
      const std::size_t offset =
          n * static_cast<std::size_t>(t) / static_cast<std::size_t>(threads);
      for (int r = 0; r < rounds; ++r) {
        for (std::size_t j = 0; j < n; ++j) {
          const Case& c = cases[(offset + j) % n];
          const qr::Outcome got = c.target->call(c.args);
          if (got != c.serial && mismatches.fetch_add(1) == 0) {
            const std::lock_guard<std::mutex> lock(report);
            std::fprintf(stderr,
                         "%s on thread %d: bits %016" PRIx64 " %016" PRIx64
                         " threw=%d, serially %016" PRIx64 " %016" PRIx64 " threw=%d\n",
                         c.target->name.c_str(), t, got.bits[0], got.bits[1], got.threw,
                         c.serial.bits[0], c.serial.bits[1], c.serial.threw);
          }
        }
      }
    });
  }
  go.store(true, std::memory_order_release);
  for (std::thread& th : pool) {
    th.join();
  }

  const unsigned long long calls =
      static_cast<unsigned long long>(n) * static_cast<unsigned long long>(rounds);
  std::printf("%d threads x %llu calls over %zu functions, %llu differ from the serial run\n",
              threads, calls, qr::kTargets.size(),
              static_cast<unsigned long long>(mismatches.load()));
  return mismatches.load() == 0 ? 0 : 1;
}
