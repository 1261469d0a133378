// The probe of probe.hpp.
#include "libm/probe.hpp"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

namespace quorvant::libm {

ExpBlock exp_kernel = nullptr;

namespace {

Choice chosen{nullptr, "scalar", "the probe has not run"};

// The oldest and newest glibc whose exp the kernels reproduce: 2.29 brought optimized-routines'
// exp, and its source, table and polynomial are the same through 2.41 (later layout changes of
// the data struct leave the values alone).
constexpr int kOldestMinor = 29;
constexpr int kNewestMinor = 41;

double from_bits(std::uint64_t bits) {
  double x = 0.0;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Inputs whose exp differs by one ulp between glibc's FMA build and its unfused builds (found by
// comparing the two kernels on random values in [-5, 5]).
constexpr std::uint64_t kTellApart[] = {
    0x3fd9e420b378f7f0,  // 0x1.9e420b378f7fp-2
    0x3ff089da756fac78,  // 0x1.089da756fac78p+0
    0x3ff1cbfa853179d8,  // 0x1.1cbfa853179d8p+0
    0x3fe216bf04562d18,  // 0x1.216bf04562d18p-1
    0xc00e35560ea94d36,  // -0x1.e35560ea94d36p+1
    0xbfaef1b0cc199e80,  // -0x1.ef1b0cc199e8p-4
    0xc0101aed10f45812,  // -0x1.01aed10f45812p+2
    0xbff1b479a3181ce4,  // -0x1.1b479a3181ce4p+0
};

// n values of exp by the C library, one call each. The inputs pass through memory the compiler
// cannot see into, so that it cannot fold exp of a constant at compile time (GCC would, with
// the correctly rounded result, not glibc's).
void reference(const double* x, double* y, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    volatile double v = x[i];
    y[i] = std::exp(v);
  }
}

bool agrees(ExpBlock kernel, const double* x, std::size_t n) {
  static double want[4096];
  static double got[4096];
  reference(x, want, n);
  kernel(x, got, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!same_bits(want[i], got[i])) {
      return false;
    }
  }
  return true;
}

// A few thousand inputs: the edges of the main path and of overflow and underflow, the special
// values, and pseudo-random values (splitmix64) over the whole range, small arguments and raw bit
// patterns.
std::size_t self_check_inputs(double* x, std::size_t capacity) {
  std::size_t n = 0;
  const std::uint64_t edges[] = {0x3c90000000000000, 0x4080000000000000, 0x40862e42fefa39ef,
                                 0xc086232bdd7abcd2, 0xc0874910d52d3051, 0x3ff0000000000000,
                                 0x0000000000000001, 0x7ff0000000000000, 0xfff0000000000000,
                                 0x7ff8000000000000, 0x7ff8000000000123, 0xfff8000000000abc,
                                 0x0000000000000000, 0x8000000000000000, 0x7fefffffffffffff};
  for (std::uint64_t e : edges) {
    for (std::uint64_t sign : {std::uint64_t{0}, std::uint64_t{1} << 63}) {
      for (int d = -4; d <= 4; ++d) {
        x[n++] = from_bits((e ^ sign) + static_cast<std::uint64_t>(d));
      }
    }
  }
  std::uint64_t state = 0x243f6a8885a308d3;
  auto next = [&state] {
    std::uint64_t z = state += 0x9e3779b97f4a7c15;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  };
  for (std::size_t i = 0; n < capacity; ++i) {
    const std::uint64_t bits = next();
    const double unit = static_cast<double>(bits >> 11) * 0x1p-53;  // [0, 1)
    switch (i % 3) {
      case 0:
        x[n++] = -746.0 + unit * 1456.0;
        break;
      case 1:
        x[n++] = -8.0 + unit * 16.0;
        break;
      default:
        x[n++] = from_bits(bits);
        break;
    }
  }
  return n;
}

Choice probe() {
  const char* force = std::getenv("QUORVANT_SCALAR_LIBM");
  if (force != nullptr && force[0] != '\0' && std::strcmp(force, "0") != 0) {
    return {nullptr, "scalar", "QUORVANT_SCALAR_LIBM is set"};
  }
#if !defined(QUORVANT_LIBM_X86)
  return {nullptr, "scalar", "the kernels are written for x86-64 only"};
#elif !defined(__GLIBC__)
  return {nullptr, "scalar", "the C library is not glibc"};
#else
  const char* version = gnu_get_libc_version();
  int major = 0;
  int minor = 0;
  if (std::sscanf(version, "%d.%d", &major, &minor) != 2 || major != 2 || minor < kOldestMinor ||
      minor > kNewestMinor) {
    return {nullptr, "scalar",
            std::string("glibc ") + version + ": the kernels reproduce the exp of glibc 2." +
                std::to_string(kOldestMinor) + " to 2." + std::to_string(kNewestMinor)};
  }
  const std::string running = std::string("glibc ") + version;
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
    return {nullptr, "scalar", running + " on a CPU without AVX2 and FMA"};
  }
  double tell[std::size(kTellApart)];
  for (std::size_t i = 0; i < std::size(kTellApart); ++i) {
    tell[i] = from_bits(kTellApart[i]);
  }
  Choice c{nullptr, "scalar", ""};
  if (agrees(exp_fused, tell, std::size(tell))) {
    c = {exp_fused, "avx2-fma", running + ", its FMA build of exp"};
  } else if (agrees(exp_unfused, tell, std::size(tell))) {
    c = {exp_unfused, "avx2-unfused", running + ", its build of exp without FMA"};
  } else {
    return {nullptr, "scalar",
            running + ": its exp matches neither the fused nor the unfused order on the inputs "
                      "that tell them apart"};
  }
  static double sample[4096];
  const std::size_t n = self_check_inputs(sample, std::size(sample));
  if (!agrees(c.kernel, sample, n)) {
    return {nullptr, "scalar", running + ": the " + c.name + " kernel failed its self-check"};
  }
  c.reason += ", AVX2 and FMA; the kernel matched it on " + std::to_string(n) + " values";
  return c;
#endif
}

}  // namespace

void choose() {
  std::fexcept_t flags;
  std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
  chosen = probe();
  std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
  exp_kernel = chosen.kernel;
}

const Choice& exp_choice() noexcept { return chosen; }

}  // namespace quorvant::libm
