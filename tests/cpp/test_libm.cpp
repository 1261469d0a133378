// The exp and log kernels against the C library's functions in the same process, bit for bit
// (NaN payloads included) and flag for flag. The kernels under test are those of the order of
// the build that glibc picked; ctest runs this program once per build glibc may pick here
// (GLIBC_TUNABLES), with QUORVANT_EXPECT_KERNEL naming the kernels the probe must take. Built a
// second time with one entry of each table off by one ulp (QUORVANT_PLANTED_DEFECT), it must
// see the defects.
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

#include "libm/exp.hpp"
#include "libm/log.hpp"
#include "libm/probe.hpp"

namespace {

using quorvant::libm::BlockFunction;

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

const char* expected_kernel() {
  const char* name = std::getenv("QUORVANT_EXPECT_KERNEL");
  return name != nullptr ? name : "avx2-fma";
}

bool cpu_has_kernels() {
#ifdef QUORVANT_LIBM_X86
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

// One function of the C library and its kernels.
struct Function {
  const char* name;
  double (*libc)(double);
  BlockFunction fused;
  BlockFunction unfused;
};

#ifdef QUORVANT_LIBM_X86
const Function kExp{"Exp", libc_exp, quorvant::libm::exp_fused, quorvant::libm::exp_unfused};
const Function kLog{"Log", libc_log, quorvant::libm::log_fused, quorvant::libm::log_unfused};
#else
const Function kExp{"Exp", libc_exp, nullptr, nullptr};
const Function kLog{"Log", libc_log, nullptr, nullptr};
#endif

BlockFunction kernel_named(const Function& f, const std::string& name) {
  if (name == "avx2-fma") {
    return f.fused;
  }
  if (name == "avx2-unfused") {
    return f.unfused;
  }
  return nullptr;
}

// Compares a kernel with the C library over inputs fed block by block; counts the mismatches and
// keeps the first few. Every block's flags are compared too: the kernel over the block must raise
// exactly the flags of the scalar calls over it.
struct Differ {
  const Function& f;
  BlockFunction kernel;
  std::uint64_t checked = 0;
  std::uint64_t mismatches = 0;
  std::uint64_t flag_mismatches = 0;
  std::ostringstream first;
  std::vector<double> in, want, got;

  Differ(const Function& function, BlockFunction k) : f(function), kernel(k) {
    in.reserve(kBlock);
  }
  static constexpr std::size_t kBlock = 4096;

  void add(double x) {
    in.push_back(x);
    if (in.size() == kBlock) {
      flush();
    }
  }

  void flush() {
    const std::size_t n = in.size();
    want.resize(n);
    got.resize(n);
    std::feclearexcept(FE_ALL_EXCEPT);
    for (std::size_t i = 0; i < n; ++i) {
      want[i] = f.libc(in[i]);
    }
    const int want_flags = std::fetestexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    kernel(in.data(), got.data(), n);
    const int got_flags = std::fetestexcept(FE_ALL_EXCEPT);
    if (want_flags != got_flags) {
      ++flag_mismatches;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (bits_of(want[i]) != bits_of(got[i]) && mismatches++ < 5) {
        first << std::hexfloat << " " << f.name << "(" << in[i] << "): want " << want[i]
              << ", got " << got[i] << ";";
      }
    }
    checked += n;
    in.clear();
  }

  // Each input alone: its own flags against the scalar call's.
  void add_alone(double x) {
    std::feclearexcept(FE_ALL_EXCEPT);
    const double w = f.libc(x);
    const int want_flags = std::fetestexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    double g = 0.0;
    kernel(&x, &g, 1);
    const int got_flags = std::fetestexcept(FE_ALL_EXCEPT);
    if (want_flags != got_flags && flag_mismatches++ < 5) {
      first << std::hexfloat << " flags of " << f.name << "(" << x << "): want " << want_flags
            << ", got " << got_flags << ";";
    }
    if (bits_of(w) != bits_of(g) && mismatches++ < 5) {
      first << std::hexfloat << " " << f.name << "(" << x << "): want " << w << ", got " << g
            << ";";
    }
    ++checked;
  }
};

// The mismatches of kernel on 1e6 random values in [lo, hi], for the negative controls.
std::uint64_t mismatches_on(const Function& f, BlockFunction kernel, double lo, double hi) {
  Differ d(f, kernel);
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

struct Mode {
  const char* name;
  int mode;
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

class LibmKernel : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    if (!cpu_has_kernels()) {
      GTEST_SKIP() << "this CPU lacks AVX2 or FMA";
    }
    ASSERT_NE(kernel_named(kExp, expected_kernel()), nullptr) << expected_kernel();
    saved_ = std::fegetround();
    ASSERT_EQ(std::fesetround(GetParam().mode), 0);
  }
  void TearDown() override { std::fesetround(saved_); }

  static Differ differ(const Function& f) { return Differ(f, kernel_named(f, expected_kernel())); }

  static void expect_clean(const Differ& d) {
    EXPECT_EQ(d.mismatches, 0U) << d.checked << " checked:" << d.first.str();
    EXPECT_EQ(d.flag_mismatches, 0U) << d.checked << " checked:" << d.first.str();
  }

  // Both signs of every threshold, QUORVANT_LIBM_SWEEP ulps either side (default 65536), each
  // value alone so that its own flags are compared; every NaN payload class, quiet and
  // signaling.
  static void around_thresholds(const Function& f, const std::uint64_t* thresholds,
                                std::size_t count) {
    Differ d = differ(f);
    const std::int64_t ulps = from_environment("QUORVANT_LIBM_SWEEP", 65536);
    for (std::size_t t = 0; t < count; ++t) {
      for (std::uint64_t sign : {std::uint64_t{0}, std::uint64_t{1} << 63}) {
        for (std::int64_t k = -ulps; k <= ulps; ++k) {
          const std::uint64_t b =
              (thresholds[t] + static_cast<std::uint64_t>(k)) & ~(std::uint64_t{1} << 63);
          d.add_alone(from_bits(b | sign));
        }
      }
    }
    for (std::uint64_t payload : {std::uint64_t{1}, std::uint64_t{0x4000000000000},
                                  std::uint64_t{0x8000000000000}, std::uint64_t{0x8000000000123},
                                  std::uint64_t{0xfffffffffffff}}) {
      d.add_alone(from_bits(0x7ff0000000000000 | payload));
      d.add_alone(from_bits(0xfff0000000000000 | payload));
    }
    expect_clean(d);
  }

  // QUORVANT_LIBM_RANDOM values of each distribution to the nearest (default 25,000,000), a 25th
  // of that in each other rounding mode.
  static std::uint64_t random_count() {
    const auto each =
        static_cast<std::uint64_t>(from_environment("QUORVANT_LIBM_RANDOM", 25'000'000));
    return GetParam().mode == FE_TONEAREST ? each : each / 25;
  }

  static std::int64_t from_environment(const char* name, std::int64_t otherwise) {
    const char* given = std::getenv(name);
    return given != nullptr ? std::strtoll(given, nullptr, 10) : otherwise;
  }

 private:
  int saved_ = FE_TONEAREST;
};

#ifndef QUORVANT_PLANTED_DEFECT

TEST(LibmProbe, TakesTheKernelsOfTheBuildGlibcPicked) {
  if (!cpu_has_kernels()) {
    GTEST_SKIP() << "this CPU lacks AVX2 or FMA";
  }
  quorvant::libm::choose();
  EXPECT_STREQ(quorvant::libm::exp_choice().name, expected_kernel())
      << quorvant::libm::exp_choice().reason;
  EXPECT_STREQ(quorvant::libm::log_choice().name, expected_kernel())
      << quorvant::libm::log_choice().reason;
  EXPECT_EQ(quorvant::libm::exp_kernel, kernel_named(kExp, expected_kernel()));
  EXPECT_EQ(quorvant::libm::log_kernel, kernel_named(kLog, expected_kernel()));
}

TEST(LibmProbe, TheEnvironmentVariableKeepsTheScalarCalls) {
  ASSERT_EQ(setenv("QUORVANT_SCALAR_LIBM", "1", 1), 0);
  quorvant::libm::choose();
  unsetenv("QUORVANT_SCALAR_LIBM");
  for (const auto* c : {&quorvant::libm::exp_choice(), &quorvant::libm::log_choice()}) {
    EXPECT_STREQ(c->name, "scalar");
    EXPECT_EQ(c->reason, "QUORVANT_SCALAR_LIBM is set");
  }
  EXPECT_EQ(quorvant::libm::exp_kernel, nullptr);
  EXPECT_EQ(quorvant::libm::log_kernel, nullptr);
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
  Differ d = differ(kExp);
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
  Differ d = differ(kLog);
  for (std::uint64_t e = 1; e < 2047; ++e) {
    for (std::uint64_t i = 0; i < 128; ++i) {
      const std::uint64_t b = ((e << 52) - (0x3ffULL << 52) + 0x3fe6000000000000 + (i << 45)) &
                              0x7fffffffffffffff;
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
  Differ d = differ(kExp);
  std::mt19937_64 gen(0x5eed + static_cast<unsigned>(GetParam().mode));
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
TEST_P(LibmKernel, LogRandomValues) {
  Differ d = differ(kLog);
  std::mt19937_64 gen(0x10a + static_cast<unsigned>(GetParam().mode));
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

// The harness sees one ulp: the other order of evaluation, against this glibc, differs.
TEST(LibmKernelControl, TheOtherOrderDiffers) {
  if (!cpu_has_kernels()) {
    GTEST_SKIP() << "this CPU lacks AVX2 or FMA";
  }
  const std::string other =
      std::string(expected_kernel()) == "avx2-fma" ? "avx2-unfused" : "avx2-fma";
  EXPECT_GT(everyday_mismatches(kExp, kernel_named(kExp, other)), 100U);
  EXPECT_GT(everyday_mismatches(kLog, kernel_named(kLog, other)), 10U);
}

INSTANTIATE_TEST_SUITE_P(RoundingModes, LibmKernel, ::testing::ValuesIn(kModes),
                         [](const auto& p) { return std::string(p.param.name); });

#else

// The tables with 2^(1/128)'s bits and the first logc one ulp off: the kernels must disagree
// with glibc, and the probe must refuse them.
TEST(PlantedDefect, IsCaughtByTheDifferentialAndTheProbe) {
  if (!cpu_has_kernels()) {
    GTEST_SKIP() << "this CPU lacks AVX2 or FMA";
  }
  EXPECT_GT(everyday_mismatches(kExp, kernel_named(kExp, expected_kernel())), 1000U);
  EXPECT_GT(everyday_mismatches(kLog, kernel_named(kLog, expected_kernel())), 1000U);
  quorvant::libm::choose();
  EXPECT_STREQ(quorvant::libm::exp_choice().name, "scalar") << quorvant::libm::exp_choice().reason;
  EXPECT_STREQ(quorvant::libm::log_choice().name, "scalar") << quorvant::libm::log_choice().reason;
}

#endif

}  // namespace
