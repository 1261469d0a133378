// The exp kernels against the C library's exp in the same process, bit for bit (NaN payloads
// included) and flag for flag. The kernel under test is the one the probe takes; ctest runs this
// program once per build of exp that glibc may pick here (GLIBC_TUNABLES), with
// QUORVANT_EXPECT_EXP_KERNEL naming the kernel the probe must take. Built a second time with one
// table entry off by one ulp (QUORVANT_PLANTED_EXP_DEFECT), it must see the defect.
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
#include "libm/probe.hpp"

namespace {

using quorvant::libm::ExpBlock;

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

// The C library's exp of a value the compiler cannot see (GCC folds exp of a constant with the
// correctly rounded result, not glibc's).
double libc_exp(double x) {
  volatile double v = x;
  return std::exp(v);
}

const char* expected_kernel() {
  const char* name = std::getenv("QUORVANT_EXPECT_EXP_KERNEL");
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

ExpBlock kernel_named(const std::string& name) {
#ifdef QUORVANT_LIBM_X86
  if (name == "avx2-fma") {
    return quorvant::libm::exp_fused;
  }
  if (name == "avx2-unfused") {
    return quorvant::libm::exp_unfused;
  }
#endif
  return nullptr;
}

// Compares a kernel with the C library over inputs fed block by block; counts the mismatches and
// keeps the first few. Every block's flags are compared too: the kernel over the block must raise
// exactly the flags of the scalar calls over it.
struct Differ {
  ExpBlock kernel;
  std::uint64_t checked = 0;
  std::uint64_t mismatches = 0;
  std::uint64_t flag_mismatches = 0;
  std::ostringstream first;
  std::vector<double> in, want, got;

  explicit Differ(ExpBlock k) : kernel(k) { in.reserve(kBlock); }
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
      want[i] = libc_exp(in[i]);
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
        first << std::hexfloat << " exp(" << in[i] << "): want " << want[i] << ", got " << got[i]
              << ";";
      }
    }
    checked += n;
    in.clear();
  }

  // Each input alone: its own flags against the scalar call's.
  void add_alone(double x) {
    std::feclearexcept(FE_ALL_EXCEPT);
    const double w = libc_exp(x);
    const int want_flags = std::fetestexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    double g = 0.0;
    kernel(&x, &g, 1);
    const int got_flags = std::fetestexcept(FE_ALL_EXCEPT);
    if (want_flags != got_flags && flag_mismatches++ < 5) {
      first << std::hexfloat << " flags of exp(" << x << "): want " << want_flags << ", got "
            << got_flags << ";";
    }
    if (bits_of(w) != bits_of(g) && mismatches++ < 5) {
      first << std::hexfloat << " exp(" << x << "): want " << w << ", got " << g << ";";
    }
    ++checked;
  }
};

// The mismatches of kernel on 1e6 random values in [-5, 5], for the negative controls.
std::uint64_t mismatches_in_five(ExpBlock kernel) {
  Differ d(kernel);
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(-5.0, 5.0);
  for (int i = 0; i < 1'000'000; ++i) {
    d.add(u(gen));
  }
  d.flush();
  return d.mismatches;
}

struct Mode {
  const char* name;
  int mode;
};

const Mode kModes[] = {{"ToNearest", FE_TONEAREST},
                       {"Upward", FE_UPWARD},
                       {"Downward", FE_DOWNWARD},
                       {"TowardZero", FE_TOWARDZERO}};

// The points the algorithm and the results turn on: the main path's edges (2^-54, 512), the
// special case's (1024), overflow (the largest x with a finite result), the first subnormal
// result and underflow to zero, 1, ln2/256 (the largest |r|), and the special values.
const std::uint64_t kThresholds[] = {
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

class ExpKernel : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    if (!cpu_has_kernels()) {
      GTEST_SKIP() << "this CPU lacks AVX2 or FMA";
    }
    kernel_ = kernel_named(expected_kernel());
    ASSERT_NE(kernel_, nullptr) << expected_kernel();
    saved_ = std::fegetround();
    ASSERT_EQ(std::fesetround(GetParam().mode), 0);
  }
  void TearDown() override { std::fesetround(saved_); }

  static void expect_clean(const Differ& d) {
    EXPECT_EQ(d.mismatches, 0U) << d.checked << " checked:" << d.first.str();
    EXPECT_EQ(d.flag_mismatches, 0U) << d.checked << " checked:" << d.first.str();
  }

  ExpBlock kernel_ = nullptr;
  int saved_ = FE_TONEAREST;
};

#ifndef QUORVANT_PLANTED_EXP_DEFECT

TEST(ExpProbe, TakesTheKernelOfTheBuildGlibcPicked) {
  if (!cpu_has_kernels()) {
    GTEST_SKIP() << "this CPU lacks AVX2 or FMA";
  }
  quorvant::libm::choose();
  const auto& c = quorvant::libm::exp_choice();
  EXPECT_STREQ(c.name, expected_kernel()) << c.reason;
  EXPECT_EQ(quorvant::libm::exp_kernel, kernel_named(expected_kernel()));
}

TEST(ExpProbe, TheEnvironmentVariableKeepsTheScalarCalls) {
  ASSERT_EQ(setenv("QUORVANT_SCALAR_LIBM", "1", 1), 0);
  quorvant::libm::choose();
  unsetenv("QUORVANT_SCALAR_LIBM");
  EXPECT_STREQ(quorvant::libm::exp_choice().name, "scalar");
  EXPECT_EQ(quorvant::libm::exp_choice().reason, "QUORVANT_SCALAR_LIBM is set");
  EXPECT_EQ(quorvant::libm::exp_kernel, nullptr);
}

// Both signs of every threshold, 2^16 ulps either side, each value alone so that its own flags
// are compared; every NaN payload class and the first subnormals come with the zeros and inf.
TEST_P(ExpKernel, AroundEveryThresholdAndSpecialValue) {
  Differ d(kernel_);
  for (std::uint64_t t : kThresholds) {
    for (std::uint64_t sign : {std::uint64_t{0}, std::uint64_t{1} << 63}) {
      for (std::int64_t k = -(1 << 16); k <= (1 << 16); ++k) {
        const std::uint64_t b = (t + static_cast<std::uint64_t>(k)) & ~(std::uint64_t{1} << 63);
        d.add_alone(from_bits(b | sign));
      }
    }
  }
  for (std::uint64_t payload : {std::uint64_t{1}, std::uint64_t{0x4000000000000},
                                std::uint64_t{0x8000000000000}, std::uint64_t{0x8000000000123},
                                std::uint64_t{0xfffffffffffff}}) {
    d.add_alone(from_bits(0x7ff0000000000000 | payload));  // quiet and signaling NaNs
    d.add_alone(from_bits(0xfff0000000000000 | payload));
  }
  expect_clean(d);
}

// Where k = round(x * 128 / ln2) changes, x = (j + 1/2) ln2/128, for every j from underflow to
// overflow: 24 ulps either side, in blocks.
TEST_P(ExpKernel, AroundEveryTableBoundary) {
  Differ d(kernel_);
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

// Random values: uniform in value on [-512, 512] (the main path), on [-746, 710] (overflow and
// underflow too) and on [-1, 1], and uniform in bit pattern. QUORVANT_LIBM_RANDOM of each to the
// nearest (default 25,000,000: 1e8 in all), a 25th of that in each other mode.
TEST_P(ExpKernel, RandomValues) {
  Differ d(kernel_);
  const char* given = std::getenv("QUORVANT_LIBM_RANDOM");
  const std::uint64_t each = given != nullptr ? std::strtoull(given, nullptr, 10) : 25'000'000;
  const std::uint64_t count = GetParam().mode == FE_TONEAREST ? each : each / 25;
  std::mt19937_64 gen(0x5eed + static_cast<unsigned>(GetParam().mode));
  std::uniform_real_distribution<double> main_path(-512.0, 512.0);
  std::uniform_real_distribution<double> whole(-746.0, 710.0);
  std::uniform_real_distribution<double> small(-1.0, 1.0);
  for (std::uint64_t i = 0; i < count; ++i) {
    d.add(main_path(gen));
    d.add(whole(gen));
    d.add(small(gen));
    d.add(from_bits(gen()));
  }
  d.flush();
  expect_clean(d);
}

// The harness sees one ulp: the other order of evaluation, against this glibc, differs.
TEST(ExpKernelControl, TheOtherOrderDiffers) {
  if (!cpu_has_kernels()) {
    GTEST_SKIP() << "this CPU lacks AVX2 or FMA";
  }
  const std::string other =
      std::string(expected_kernel()) == "avx2-fma" ? "avx2-unfused" : "avx2-fma";
  EXPECT_GT(mismatches_in_five(kernel_named(other)), 100U);
}

INSTANTIATE_TEST_SUITE_P(RoundingModes, ExpKernel, ::testing::ValuesIn(kModes),
                         [](const auto& p) { return std::string(p.param.name); });

#else

// The table with 2^(1/128)'s bits one ulp off: the kernel must disagree with glibc, and the probe
// must refuse it.
TEST(PlantedExpDefect, IsCaughtByTheDifferentialAndTheProbe) {
  if (!cpu_has_kernels()) {
    GTEST_SKIP() << "this CPU lacks AVX2 or FMA";
  }
  EXPECT_GT(mismatches_in_five(kernel_named(expected_kernel())), 1000U);
  quorvant::libm::choose();
  EXPECT_STREQ(quorvant::libm::exp_choice().name, "scalar") << quorvant::libm::exp_choice().reason;
}

#endif

}  // namespace
