// The exp, log and pow kernels against the C library's functions in the same process, bit for bit
// (NaN payloads included) and flag for flag, at four lanes and, where the CPU has AVX-512F, at
// eight, alone and two registers at a time (Avx512x2, "16" here), as the formulas' lane loops
// evaluate them. The kernels under test are those of the order of the build that glibc picked;
// ctest runs this program once per build glibc may pick here (GLIBC_TUNABLES), with
// QUORVANT_EXPECT_KERNEL naming the four-lane kernels of the order the probe must take. Built a
// second time with one entry of each table off by one ulp (QUORVANT_PLANTED_DEFECT), it must see
// the defects at every width.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/exp.hpp"
#include "kernels/log.hpp"
#include "kernels/pow.hpp"
#include "kernels/probe.hpp"

namespace {

using quorvant::kernels::BlockFunction;
using quorvant::kernels::PairBlockFunction;

double from_bits(std::uint64_t bits) {
  double x = 0.0;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

std::uint64_t bits_of(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// The C library's functions of a value the compiler cannot see (GCC folds exp of a constant with
// the correctly rounded result, not glibc's).
double libc_exp(double x) {
  volatile double v = x;
  return std::exp(v);
}

double libc_log(double x) {
  volatile double v = x;
  return std::log(v);
}

double libc_pow(double x, double y) {
  volatile double vx = x;
  volatile double vy = y;
  return std::pow(vx, vy);
}

const char* expected_kernel() {
  const char* name = std::getenv("QUORVANT_EXPECT_KERNEL");
  return name != nullptr ? name : "avx2-fma";
}

bool cpu_has_kernels() {
#ifdef QUORVANT_KERNELS_X86
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

// Whether the eight-lane kernels can run here: AVX-512F, with the operating system saving its
// registers (GCC's reading of the CPU checks XCR0 for it), read apart from the probe, so that a
// probe that refused a sound kernel fails the tests rather than skipping them.
bool cpu_has_eight_lanes() {
#ifdef QUORVANT_KERNELS_X86
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
#else
  return false;
#endif
}

constexpr const char* kNoEightLanes =
    "the eight-lane kernels need AVX-512F and an operating system that saves its registers";

// One function of the C library and its kernels.
struct Function {
  static constexpr std::size_t arity = 1;
  const char* name;
  double (*libc)(double);
  BlockFunction fused;
  BlockFunction unfused;
  BlockFunction fused8;
  BlockFunction unfused8;
  BlockFunction fused16;
  BlockFunction unfused16;
};

// pow's: two arguments.
struct PairFunction {
  static constexpr std::size_t arity = 2;
  const char* name;
  double (*libc)(double, double);
  PairBlockFunction fused;
  PairBlockFunction unfused;
  PairBlockFunction fused8;
  PairBlockFunction unfused8;
  PairBlockFunction fused16;
  PairBlockFunction unfused16;
};

namespace ql = quorvant::kernels;

#ifdef QUORVANT_KERNELS_X86
const Function kExp{"Exp",
                    libc_exp,
                    ql::exp_fused,
                    ql::exp_unfused,
                    ql::exp_fused_avx512,
                    ql::exp_unfused_avx512,
                    ql::exp_fused_avx512x2,
                    ql::exp_unfused_avx512x2};
const Function kLog{"Log",
                    libc_log,
                    ql::log_fused,
                    ql::log_unfused,
                    ql::log_fused_avx512,
                    ql::log_unfused_avx512,
                    ql::log_fused_avx512x2,
                    ql::log_unfused_avx512x2};
const PairFunction kPow{"Pow",
                        libc_pow,
                        ql::pow_fused,
                        ql::pow_unfused,
                        ql::pow_fused_avx512,
                        ql::pow_unfused_avx512,
                        ql::pow_fused_avx512x2,
                        ql::pow_unfused_avx512x2};
#else
const Function kExp{"Exp", libc_exp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const Function kLog{"Log", libc_log, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const PairFunction kPow{"Pow", libc_pow, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
#endif

// The kernel of the order name ("avx2-fma" or "avx2-unfused") at lanes lanes (16: two registers
// of eight).
template <class F>
auto kernel_named(const F& f, const std::string& name, int lanes = 4) -> decltype(f.fused) {
  if (name == "avx2-fma") {
    return lanes == 16 ? f.fused16 : lanes == 8 ? f.fused8 : f.fused;
  }
  if (name == "avx2-unfused") {
    return lanes == 16 ? f.unfused16 : lanes == 8 ? f.unfused8 : f.unfused;
  }
  return nullptr;
}

// The name the probe gives the kernels of the order name where they run lanes wide.
[[maybe_unused]] std::string at_width(const std::string& name, int lanes) {
  return lanes == 8 ? "avx512" + name.substr(4) : name;
}

// The C library and a kernel on n calls whose arguments lie one call after the other in args.
double libc_on(const Function& f, const double* args) { return f.libc(args[0]); }
double libc_on(const PairFunction& f, const double* args) { return f.libc(args[0], args[1]); }

void kernel_on(BlockFunction kernel, const double* args, double* out, std::size_t n) {
  kernel(args, out, n);
}

void kernel_on(PairBlockFunction kernel, const double* args, double* out, std::size_t n) {
  std::vector<double> x(n);
  std::vector<double> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = args[2 * i];
    y[i] = args[2 * i + 1];
  }
  kernel(x.data(), y.data(), out, n);
}

// Compares a kernel with the C library over calls fed block by block; counts the mismatches and
// keeps the first few. Every block's flags are compared too: the kernel over the block must raise
// exactly the flags of the scalar calls over it.
template <class F>
struct Differ {
  using Kernel = decltype(F::fused);
  static constexpr std::size_t kBlock = 4096;
  const F& f;
  Kernel kernel;
  std::uint64_t checked = 0;
  std::uint64_t mismatches = 0;
  std::uint64_t flag_mismatches = 0;
  std::ostringstream first;
  std::vector<double> in, want, got;

  Differ(const F& function, Kernel k) : f(function), kernel(k) { in.reserve(kBlock * F::arity); }

  template <class... Args>
  void add(Args... args) {
    static_assert(sizeof...(Args) == F::arity);
    (in.push_back(args), ...);
    if (in.size() == kBlock * F::arity) {
      flush();
    }
  }

  void flush() {
    const std::size_t n = in.size() / F::arity;
    want.resize(n);
    got.resize(n);
    std::feclearexcept(FE_ALL_EXCEPT);
    for (std::size_t i = 0; i < n; ++i) {
      want[i] = libc_on(f, &in[i * F::arity]);
    }
    const int want_flags = std::fetestexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    kernel_on(kernel, in.data(), got.data(), n);
    const int got_flags = std::fetestexcept(FE_ALL_EXCEPT);
    if (want_flags != got_flags) {
      ++flag_mismatches;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (bits_of(want[i]) != bits_of(got[i]) && mismatches++ < 5) {
        note(&in[i * F::arity]) << ": want " << want[i] << ", got " << got[i] << ";";
      }
    }
    checked += n;
    in.clear();
  }

  // Each call alone: its own flags against the scalar call's.
  template <class... Args>
  void add_alone(Args... args) {
    static_assert(sizeof...(Args) == F::arity);
    const double a[] = {args...};
    std::feclearexcept(FE_ALL_EXCEPT);
    const double w = libc_on(f, a);
    const int want_flags = std::fetestexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    double g = 0.0;
    kernel_on(kernel, a, &g, 1);
    const int got_flags = std::fetestexcept(FE_ALL_EXCEPT);
    if (want_flags != got_flags && flag_mismatches++ < 5) {
      note(a) << ": flags want " << want_flags << ", got " << got_flags << ";";
    }
    if (bits_of(w) != bits_of(g) && mismatches++ < 5) {
      note(a) << ": want " << w << ", got " << g << ";";
    }
    ++checked;
  }

  // " Name(arguments)" on the message.
  std::ostream& note(const double* a) {
    first << std::hexfloat << " " << f.name << "(" << a[0];
    for (std::size_t k = 1; k < F::arity; ++k) {
      first << ", " << a[k];
    }
    return first << ")";
  }
};

// The mismatches of kernel on 1e6 random values in [lo, hi], for the negative controls.
std::uint64_t mismatches_on(const Function& f, BlockFunction kernel, double lo, double hi) {
  Differ<Function> d(f, kernel);
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(lo, hi);
  for (int i = 0; i < 1'000'000; ++i) {
    d.add(u(gen));
  }
  d.flush();
  return d.mismatches;
}

// Values of everyday size for each function: [-5, 5] for exp, [0.5, 2] for log.
std::uint64_t everyday_mismatches(const Function& f, BlockFunction kernel) {
  return &f == &kExp ? mismatches_on(f, kernel, -5.0, 5.0) : mismatches_on(f, kernel, 0.5, 2.0);
}

// pow's mismatches on 1e6 random pairs of everyday size: x in [0.5, 2], y in [-100, 100].
std::uint64_t everyday_mismatches(const PairFunction& f, PairBlockFunction kernel) {
  Differ<PairFunction> d(f, kernel);
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> x(0.5, 2.0);
  std::uniform_real_distribution<double> y(-100.0, 100.0);
  for (int i = 0; i < 1'000'000; ++i) {
    d.add(x(gen), y(gen));
  }
  d.flush();
  return d.mismatches;
}

struct Mode {
  const char* name;
  int mode;
};

// A rounding mode and a width: the suite's parameter.
struct Case {
  Mode mode;
  int lanes;
};

const Mode kModes[] = {{"ToNearest", FE_TONEAREST},
                       {"Upward", FE_UPWARD},
                       {"Downward", FE_DOWNWARD},
                       {"TowardZero", FE_TOWARDZERO}};

// The points exp's algorithm and results turn on: the main path's edges (2^-54, 512), the
// special case's (1024), overflow (the largest x with a finite result), the first subnormal
// result and underflow to zero, 1, ln2/256 (the largest |r|), and the special values.
const std::uint64_t kExpThresholds[] = {
    0x3c90000000000000,  // 2^-54
    0x4080000000000000,  // 512
    0x4090000000000000,  // 1024
    0x40862e42fefa39ef,  // 0x1.62e42fefa39efp+9, log(DBL_MAX)
    0xc086232bdd7abcd2,  // -0x1.6232bdd7abcd2p+9, log(DBL_MIN)
    0xc0874910d52d3051,  // -0x1.74910d52d3051p+9, below it exp(x) rounds to 0
    0x3ff0000000000000,  // 1
    0x3f662e42fefa39ef,  // ln2/256
    0x0000000000000000,  // +0 and the subnormals above it
    0x0010000000000000,  // the smallest normal
    0x7fefffffffffffff,  // DBL_MAX
    0x7ff0000000000000,  // inf, and the NaNs above it
};

// log's: the ends of the path near 1, 1 itself (log(1) = +0 in every rounding mode), the table's
// OFF and 2 OFF, and the special values (negative values come with the sign flipped).
const std::uint64_t kLogThresholds[] = {
    0x3fee000000000000,  // 1 - 2^-4
    0x3ff1090000000000,  // 1 + 0x1.09p-4
    0x3ff0000000000000,  // 1
    0x3fe6000000000000,  // OFF
    0x3ff6000000000000,  // 2 OFF
    0x0000000000000000,  // +0 and the subnormals above it
    0x0010000000000000,  // the smallest normal
    0x7fefffffffffffff,  // DBL_MAX
    0x7ff0000000000000,  // inf, and the NaNs above it
};

// pow's special values: each of them as x with each as y, both signs of each.
const std::uint64_t kPowSpecials[] = {
    0x0000000000000000,  // 0
    0x0000000000000001,  // the smallest subnormal
    0x000fffffffffffff,  // the largest subnormal
    0x0010000000000000,  // the smallest normal
    0x01a56e1fc2f8f359,  // 1e-300
    0x3be0000000000000,  // 2^-65, the main path's least |y|
    0x3bdfffffffffffff,  // below it
    0x3fe0000000000000,  // 0.5
    0x3fefffffffffffff,  // 1 - 2^-53
    0x3ff0000000000000,  // 1
    0x3ff0000000000001,  // 1 + 2^-52
    0x3ff8000000000000,  // 1.5
    0x4000000000000000,  // 2
    0x4008000000000000,  // 3, odd
    0x4059000000000000,  // 100, even
    0x4330000000000001,  // 2^52 + 1, odd
    0x433fffffffffffff,  // 2^53 - 1, odd
    0x4340000000000000,  // 2^53
    0x4340000000000001,  // 2^53 + 2, even
    0x43dfffffffffffff,  // below 2^63
    0x43e0000000000000,  // 2^63, past the main path's |y|
    0x7e37e43c8800759c,  // 1e300
    0x7fefffffffffffff,  // DBL_MAX
    0x7ff0000000000000,  // inf
    0x7ff8000000000000,  // quiet NaN
    0x7ff8000000000123,  // quiet NaN with a payload
    0x7ff4000000000000,  // signaling NaNs
    0x7ff0000000000001,
};

// pow's thresholds as sweeps of one argument with the other held: x at the main path's bounds
// and next to 1; y at the main path's bounds; and y = t / log(x), where y log(x) crosses t, the
// exp part's edges: 2^-54, 512, 1024, the result's overflow, its first subnormal, its underflow.
struct PowSweep {
  bool of_x;  // x swept, else y
  double x;
  double y;
};

// The build with the planted defects runs no sweep.
[[maybe_unused]] std::vector<PowSweep> pow_sweeps() {
  std::vector<PowSweep> sweeps;
  for (double y : {0.5, -0.5, 2.0, 1e-3, 3.0}) {
    sweeps.push_back({true, 0x1p-1022, y});
    sweeps.push_back({true, 1.0, y * 1e10});
  }
  for (double y : {0.5, -0.5, 1e-3}) {
    sweeps.push_back({true, 0x1.fffffffffffffp1023, y});
  }
  sweeps.push_back({true, 1.0, 0x1p62});
  for (double x : {0.5, 2.0, 1e300, 0x1.0000000000001p0, 0x1.fffffffffffffp-1}) {
    for (double y : {0x1p-65, -0x1p-65, 0x1p63, -0x1p63}) {
      sweeps.push_back({false, x, y});
    }
  }
  for (double x : {0.5, 2.0, 1.1, 0.999, 10.0, 1e-300, 1e300, 1.0 + 0x1p-30}) {
    for (double t : {0x1p-54, -0x1p-54, 512.0, -512.0, 1024.0, -1024.0, 0x1.62e42fefa39efp+9,
                     -0x1.6232bdd7abcd2p+9, -0x1.74910d52d3051p+9}) {
      sweeps.push_back({false, x, t / std::log(x)});
    }
  }
  return sweeps;
}

class LibmKernel : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!cpu_has_kernels()) {
      GTEST_SKIP() << "this CPU lacks AVX2 or FMA";
    }
    if (GetParam().lanes > 4 && !cpu_has_eight_lanes()) {
      GTEST_SKIP() << kNoEightLanes;
    }
    ASSERT_NE(kernel_named(kExp, expected_kernel()), nullptr) << expected_kernel();
    saved_ = std::fegetround();
    ASSERT_EQ(std::fesetround(GetParam().mode.mode), 0);
  }
  void TearDown() override { std::fesetround(saved_); }

  template <class F>
  static Differ<F> differ(const F& f) {
    return Differ<F>(f, kernel_named(f, expected_kernel(), GetParam().lanes));
  }

  template <class F>
  static void expect_clean(const Differ<F>& d) {
    EXPECT_EQ(d.mismatches, 0U) << d.checked << " checked:" << d.first.str();
    EXPECT_EQ(d.flag_mismatches, 0U) << d.checked << " checked:" << d.first.str();
  }

  // Both signs of every threshold, QUORVANT_KERNELS_SWEEP ulps either side (default 65536), each
  // value alone so that its own flags are compared; every NaN payload class, quiet and
  // signaling.
  static void around_thresholds(const Function& f, const std::uint64_t* thresholds,
                                std::size_t count) {
    Differ<Function> d = differ(f);
    const std::int64_t ulps = from_environment("QUORVANT_KERNELS_SWEEP", 65536);
    for (std::size_t t = 0; t < count; ++t) {
      for (std::uint64_t sign : {std::uint64_t{0}, std::uint64_t{1} << 63}) {
        for (std::int64_t k = -ulps; k <= ulps; ++k) {
          const std::uint64_t b =
              (thresholds[t] + static_cast<std::uint64_t>(k)) & ~(std::uint64_t{1} << 63);
          d.add_alone(from_bits(b | sign));
        }
      }
    }
    for (std::uint64_t payload :
         {std::uint64_t{1}, std::uint64_t{0x4000000000000}, std::uint64_t{0x8000000000000},
          std::uint64_t{0x8000000000123}, std::uint64_t{0xfffffffffffff}}) {
      d.add_alone(from_bits(0x7ff0000000000000 | payload));
      d.add_alone(from_bits(0xfff0000000000000 | payload));
    }
    expect_clean(d);
  }

  // QUORVANT_KERNELS_RANDOM values of each distribution to the nearest (default 25,000,000), a 25th
  // of that in each other rounding mode, shared between the widths that run here: the suite
  // takes as long with AVX-512F as without.
  static std::uint64_t random_count() {
    const auto each =
        static_cast<std::uint64_t>(from_environment("QUORVANT_KERNELS_RANDOM", 25'000'000));
    const std::uint64_t widths = cpu_has_eight_lanes() ? 3 : 1;
    return (GetParam().mode.mode == FE_TONEAREST ? each : each / 25) / widths;
  }

  static std::int64_t from_environment(const char* name, std::int64_t otherwise) {
    const char* given = std::getenv(name);
    return given != nullptr ? std::strtoll(given, nullptr, 10) : otherwise;
  }

 private:
  int saved_ = FE_TONEAREST;
};

#ifndef QUORVANT_PLANTED_DEFECT

// The order of the build glibc picked, eight lanes wide where the CPU has AVX-512F, four where it
// has not or QUORVANT_LIBM_LANES=4 says so; the lane loops' orders and width with it.
TEST(LibmProbe, TakesTheKernelsOfTheBuildGlibcPicked) {
  if (!cpu_has_kernels()) {
    GTEST_SKIP() << "this CPU lacks AVX2 or FMA";
  }
  for (const char* lanes_told : {"", "4"}) {
    ASSERT_EQ(setenv("QUORVANT_LIBM_LANES", lanes_told, 1), 0);
    quorvant::kernels::choose();
    unsetenv("QUORVANT_LIBM_LANES");
    const int lanes = cpu_has_eight_lanes() && lanes_told[0] == '\0' ? 8 : 4;
    const std::string name = at_width(expected_kernel(), lanes);
    SCOPED_TRACE(std::string("QUORVANT_LIBM_LANES=") + lanes_told);
    for (const auto* c : {&ql::exp_choice(), &ql::log_choice()}) {
      EXPECT_EQ(c->name, name) << c->reason;
      EXPECT_EQ(c->lanes, lanes) << c->reason;
    }
    EXPECT_EQ(ql::pow_choice().name, name) << ql::pow_choice().reason;
    EXPECT_EQ(ql::exp_kernel, kernel_named(kExp, expected_kernel(), lanes));
    EXPECT_EQ(ql::log_kernel, kernel_named(kLog, expected_kernel(), lanes));
    EXPECT_EQ(ql::pow_kernel, kernel_named(kPow, expected_kernel(), lanes));
    const bool fused = std::string(expected_kernel()) == "avx2-fma";
    EXPECT_EQ(ql::lane_orders.lanes, lanes);
    EXPECT_EQ(ql::lane_orders.exp_fused, fused);
    EXPECT_EQ(ql::lane_orders.log_fused, fused);
    EXPECT_EQ(ql::lane_orders.pow_fused, fused);
  }
}

TEST(LibmProbe, TheEnvironmentVariableKeepsTheScalarCalls) {
  ASSERT_EQ(setenv("QUORVANT_SCALAR_LIBM", "1", 1), 0);
  quorvant::kernels::choose();
  unsetenv("QUORVANT_SCALAR_LIBM");
  for (const auto* c : {&quorvant::kernels::exp_choice(), &quorvant::kernels::log_choice()}) {
    EXPECT_STREQ(c->name, "scalar");
    EXPECT_EQ(c->reason, "QUORVANT_SCALAR_LIBM is set");
  }
  EXPECT_STREQ(quorvant::kernels::pow_choice().name, "scalar");
  EXPECT_EQ(quorvant::kernels::pow_choice().reason, "QUORVANT_SCALAR_LIBM is set");
  EXPECT_EQ(quorvant::kernels::exp_kernel, nullptr);
  EXPECT_EQ(quorvant::kernels::log_kernel, nullptr);
  EXPECT_EQ(quorvant::kernels::pow_kernel, nullptr);
  EXPECT_EQ(quorvant::kernels::lane_orders.lanes, 0);
}

TEST_P(LibmKernel, ExpAroundEveryThresholdAndSpecialValue) {
  around_thresholds(kExp, kExpThresholds, std::size(kExpThresholds));
}

TEST_P(LibmKernel, LogAroundEveryThresholdAndSpecialValue) {
  around_thresholds(kLog, kLogThresholds, std::size(kLogThresholds));
}

// Where exp's k = round(x * 128 / ln2) changes, x = (j + 1/2) ln2/128, for every j from
// underflow to overflow: 24 ulps either side, in blocks.
TEST_P(LibmKernel, ExpAroundEveryTableBoundary) {
  Differ<Function> d = differ(kExp);
  const double step = 0x1.62e42fefa39efp-1 / 128.0;
  for (int j = -95744; j <= 91000; ++j) {
    const std::uint64_t b = bits_of((j + 0.5) * step);
    for (int k = -24; k <= 24; ++k) {
      d.add(from_bits(b + static_cast<std::uint64_t>(static_cast<std::int64_t>(k))));
    }
  }
  d.flush();
  expect_clean(d);
}

// Where log's table index or exponent changes, the bits OFF + (e << 52) + (i << 45), for every
// normal exponent e and index i: 8 ulps either side, in blocks.
TEST_P(LibmKernel, LogAroundEveryTableBoundary) {
  Differ<Function> d = differ(kLog);
  for (std::uint64_t e = 1; e < 2047; ++e) {
    for (std::uint64_t i = 0; i < 128; ++i) {
      const std::uint64_t b =
          ((e << 52) - (0x3ffULL << 52) + 0x3fe6000000000000 + (i << 45)) & 0x7fffffffffffffff;
      for (int k = -8; k <= 8; ++k) {
        d.add(from_bits(b + static_cast<std::uint64_t>(static_cast<std::int64_t>(k))));
      }
    }
  }
  d.flush();
  expect_clean(d);
}

// exp on values uniform on [-512, 512] (the main path), on [-746, 710] (overflow and underflow
// too) and on [-1, 1], and uniform in bit pattern.
TEST_P(LibmKernel, ExpRandomValues) {
  Differ<Function> d = differ(kExp);
  std::mt19937_64 gen(0x5eed + static_cast<unsigned>(GetParam().mode.mode));
  std::uniform_real_distribution<double> main_path(-512.0, 512.0);
  std::uniform_real_distribution<double> whole(-746.0, 710.0);
  std::uniform_real_distribution<double> small(-1.0, 1.0);
  for (std::uint64_t i = 0, n = random_count(); i < n; ++i) {
    d.add(main_path(gen));
    d.add(whole(gen));
    d.add(small(gen));
    d.add(from_bits(gen()));
  }
  d.flush();
  expect_clean(d);
}

// log on values uniform on the path near 1 and a little beyond ([0.9, 1.1]), on [0.5, 2], on
// every binade (2 to a power uniform in [-1074, 1024)), and uniform in bit pattern.
TEST_P(LibmKernel, PowSpecialValues) {
  Differ<PairFunction> d = differ(kPow);
  for (std::uint64_t x : kPowSpecials) {
    for (std::uint64_t y : kPowSpecials) {
      for (std::uint64_t sx : {std::uint64_t{0}, std::uint64_t{1} << 63}) {
        for (std::uint64_t sy : {std::uint64_t{0}, std::uint64_t{1} << 63}) {
          d.add_alone(from_bits(x | sx), from_bits(y | sy));
        }
      }
    }
  }
  expect_clean(d);
}

// Each sweep QUORVANT_KERNELS_SWEEP / 8 ulps either side (default 8192), each pair alone.
TEST_P(LibmKernel, PowAroundEveryThreshold) {
  Differ<PairFunction> d = differ(kPow);
  const std::int64_t ulps = from_environment("QUORVANT_KERNELS_SWEEP", 65536) / 8;
  for (const PowSweep& s : pow_sweeps()) {
    const std::uint64_t at = bits_of(s.of_x ? s.x : s.y);
    for (std::int64_t k = -ulps; k <= ulps; ++k) {
      const double v = from_bits(at + static_cast<std::uint64_t>(k));
      if (s.of_x) {
        d.add_alone(v, s.y);
      } else {
        d.add_alone(s.x, v);
      }
    }
  }
  expect_clean(d);
}

// pow on four pairs per count, drawn from cheap bits (the C library's pow is most of the cost):
// (1 + r/m)^(m years) as compounding gives it; x in [0.5, 2] with y in [-100, 100]; x over every
// binade with y log(x) about in [-1500, 1500] (overflow, underflow and subnormal results too);
// and by turns x within 2^22 ulps of 1 with |y| up to 2^63, negative x with integer and
// half-integer y, and both uniform in bit pattern.
TEST_P(LibmKernel, PowRandomValues) {
  Differ<PairFunction> d = differ(kPow);
  std::uint64_t state = 0x90f + static_cast<std::uint64_t>(GetParam().mode.mode);
  auto bits = [&state] {  // splitmix64
    std::uint64_t z = state += 0x9e3779b97f4a7c15;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  };
  auto unit = [&bits] { return static_cast<double>(bits() >> 11) * 0x1p-53; };  // [0, 1)
  const double periods[] = {1.0, 2.0, 4.0, 12.0, 52.0, 365.0, 1.0, 12.0};
  for (std::uint64_t i = 0, n = random_count(); i < n; ++i) {
    const double m = periods[i % 8];
    d.add(1.0 + (-0.05 + 0.35 * unit()) / m, m * 60.0 * unit());
    d.add(0.5 + 1.5 * unit(), -100.0 + 200.0 * unit());
    const std::uint64_t b = bits();
    const std::uint64_t exponent = (b >> 52) % 2047;
    const double log_x = (std::fabs(static_cast<double>(exponent) - 1023.0) + 0.5) * 0.6931;
    d.add(from_bits(exponent << 52 | (b & 0x000fffffffffffff)),
          (4.0 * unit() - 2.0) * 745.0 / log_x);
    switch (i % 3) {
      case 0:
        d.add(from_bits(0x3ff0000000000000 + (bits() % (1 << 23)) - (1 << 22)),
              from_bits((bits() & 0x800fffffffffffff) | (1023 + i % 63) << 52));
        break;
      case 1:
        d.add(-0.5 - 1.5 * unit(),
              static_cast<double>(bits() % 601) - 300.0 + static_cast<double>(i % 2) * 0.5);
        break;
      default:
        d.add(from_bits(bits()), from_bits(bits()));
    }
  }
  d.flush();
  expect_clean(d);
}

TEST_P(LibmKernel, LogRandomValues) {
  Differ<Function> d = differ(kLog);
  std::mt19937_64 gen(0x10a + static_cast<unsigned>(GetParam().mode.mode));
  std::uniform_real_distribution<double> near_one(0.9, 1.1);
  std::uniform_real_distribution<double> around(0.5, 2.0);
  std::uniform_real_distribution<double> binade(-1074.0, 1024.0);
  for (std::uint64_t i = 0, n = random_count(); i < n; ++i) {
    d.add(near_one(gen));
    d.add(around(gen));
    d.add(std::exp2(binade(gen)));
    d.add(from_bits(gen()));
  }
  d.flush();
  expect_clean(d);
}

// The widths: four lanes, and eight and sixteen where the CPU has AVX-512F.
class LibmWidth : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!cpu_has_kernels()) {
      GTEST_SKIP() << "this CPU lacks AVX2 or FMA";
    }
    if (GetParam() > 4 && !cpu_has_eight_lanes()) {
      GTEST_SKIP() << kNoEightLanes;
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Lanes, LibmWidth, ::testing::Values(4, 8, 16),
                         [](const auto& p) { return std::to_string(p.param); });

// pow's block function over every length from 0 to 140 (whole runs of registers, a part of one,
// and the last part of one), writing to its own array, over x and over y; the pairs mix the main
// path with special lanes.
TEST_P(LibmWidth, PowBlockOfEveryLengthAndAnOutputThatIsAnInput) {
  const PairBlockFunction kernel = kernel_named(kPow, expected_kernel(), GetParam());
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> x_of(-0.5, 2.0);
  std::uniform_real_distribution<double> y_of(-100.0, 100.0);
  for (std::size_t n = 0; n <= 140; ++n) {
    std::vector<double> x(n);
    std::vector<double> y(n);
    std::vector<double> want(n);
    for (std::size_t i = 0; i < n; ++i) {
      x[i] = x_of(gen);
      y[i] = i % 7 == 3 ? std::round(y_of(gen)) : y_of(gen);
      want[i] = libc_pow(x[i], y[i]);
    }
    std::vector<double> out(n);
    std::vector<double> over_x = x;
    std::vector<double> over_y = y;
    kernel(x.data(), y.data(), out.data(), n);
    kernel(over_x.data(), y.data(), over_x.data(), n);
    kernel(x.data(), over_y.data(), over_y.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(bits_of(out[i]), bits_of(want[i])) << n << " " << i;
      EXPECT_EQ(bits_of(over_x[i]), bits_of(want[i])) << n << " " << i;
      EXPECT_EQ(bits_of(over_y[i]), bits_of(want[i])) << n << " " << i;
    }
  }
}

// The harness sees one ulp: the other order of evaluation, against this glibc, differs.
TEST_P(LibmWidth, TheOtherOrderDiffers) {
  const std::string other =
      std::string(expected_kernel()) == "avx2-fma" ? "avx2-unfused" : "avx2-fma";
  EXPECT_GT(everyday_mismatches(kExp, kernel_named(kExp, other, GetParam())), 100U);
  EXPECT_GT(everyday_mismatches(kLog, kernel_named(kLog, other, GetParam())), 10U);
  EXPECT_GT(everyday_mismatches(kPow, kernel_named(kPow, other, GetParam())), 100U);
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (int lanes : {4, 8, 16}) {
    for (const Mode& m : kModes) {
      all.push_back({m, lanes});
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(RoundingModes, LibmKernel, ::testing::ValuesIn(cases()),
                         [](const auto& p) {
                           return std::string(p.param.mode.name) + std::to_string(p.param.lanes);
                         });

#else

// The tables with 2^(1/128)'s bits and the first logc of log's and of pow's one ulp off: the
// kernels of every width must disagree with glibc, and the probe must refuse them.
TEST(PlantedDefect, IsCaughtByTheDifferentialAndTheProbe) {
  if (!cpu_has_kernels()) {
    GTEST_SKIP() << "this CPU lacks AVX2 or FMA";
  }
  for (int lanes : {4, 8, 16}) {
    if (lanes > 4 && !cpu_has_eight_lanes()) {
      continue;  // the four-lane kernels alone, as the probe would take them here
    }
    SCOPED_TRACE(lanes);
    EXPECT_GT(everyday_mismatches(kExp, kernel_named(kExp, expected_kernel(), lanes)), 1000U);
    EXPECT_GT(everyday_mismatches(kLog, kernel_named(kLog, expected_kernel(), lanes)), 1000U);
    EXPECT_GT(everyday_mismatches(kPow, kernel_named(kPow, expected_kernel(), lanes)), 1000U);
  }
  quorvant::kernels::choose();
  EXPECT_STREQ(quorvant::kernels::exp_choice().name, "scalar")
      << quorvant::kernels::exp_choice().reason;
  EXPECT_STREQ(quorvant::kernels::log_choice().name, "scalar")
      << quorvant::kernels::log_choice().reason;
  EXPECT_STREQ(quorvant::kernels::pow_choice().name, "scalar")
      << quorvant::kernels::pow_choice().reason;
}

#endif

}  // namespace
