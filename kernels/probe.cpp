// The probe of probe.hpp.
#include "kernels/probe.hpp"

#include "kernels/log.hpp"

#include <algorithm>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

#ifdef QUORVANT_KERNELS_X86
#include <cpuid.h>
#endif

namespace quorvant::kernels {

BlockFunction exp_kernel = nullptr;
BlockFunction log_kernel = nullptr;
PairBlockFunction pow_kernel = nullptr;
LaneOrders lane_orders = {false, false, false, 0};

namespace {

Choice exp_chosen{nullptr, "scalar", "the probe has not run"};
Choice log_chosen{nullptr, "scalar", "the probe has not run"};
PairChoice pow_chosen{nullptr, "scalar", "the probe has not run"};

// The oldest and newest glibc whose exp, log and pow the kernels reproduce: 2.29 brought
// optimized-routines' exp, log and pow, and their sources, tables and polynomials are the same
// through 2.41 (later layout changes of the data structs leave the values alone).
constexpr int kOldestMinor = 29;
constexpr int kNewestMinor = 41;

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

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Inputs whose result differs by one ulp between glibc's FMA build and its unfused builds
// (found by comparing the two kernels on random values).
constexpr std::uint64_t kExpTellApart[] = {
    0x3fd9e420b378f7f0,  // 0x1.9e420b378f7fp-2
    0x3ff089da756fac78,  // 0x1.089da756fac78p+0
    0x3ff1cbfa853179d8,  // 0x1.1cbfa853179d8p+0
    0x3fe216bf04562d18,  // 0x1.216bf04562d18p-1
    0xc00e35560ea94d36,  // -0x1.e35560ea94d36p+1
    0xbfaef1b0cc199e80,  // -0x1.ef1b0cc199e8p-4
    0xc0101aed10f45812,  // -0x1.01aed10f45812p+2
    0xbff1b479a3181ce4,  // -0x1.1b479a3181ce4p+0
};
constexpr std::uint64_t kLogTellApart[] = {
    0x3ff07aaccbc56f17,  // 0x1.07aaccbc56f17p+0, near 1
    0x3fee2609e3d49ac7,  // 0x1.e2609e3d49ac7p-1
    0x3ff089910a5f9575,  // 0x1.089910a5f9575p+0
    0x3ff0a1983551e2a9,  // 0x1.0a1983551e2a9p+0
    0x403a997e2dba50a4,  // 0x1.a997e2dba50a4p+4, the table path
    0x4007315b93d8864f,  // 0x1.7315b93d8864fp+1
    0x4049d9b3182be5f6,  // 0x1.9d9b3182be5f6p+5
};
// pow's, as pairs (x, y): of everyday size and with x far from 1.
constexpr std::uint64_t kPowTellApart[][2] = {
    {0x3ff647835d343ea6, 0x40588f3f8cf4a5ac},  // (0x1.647835d343ea6p+0, 0x1.88f3f8cf4a5acp+6)
    {0x3ff97d87afa67ade, 0xc002a4c12a58d4c0},  // (0x1.97d87afa67adep+0, -0x1.2a4c12a58d4cp+1)
    {0x3ff481e258173ed3, 0x404b35faff2297bc},  // (0x1.481e258173ed3p+0, 0x1.b35faff2297bcp+5)
    {0x3ff25e63b2a231ae, 0xc0428cd2fed30ce6},  // (0x1.25e63b2a231aep+0, -0x1.28cd2fed30ce6p+5)
    {0x3fe2f6c1ce498a8a, 0xc039b13686124384},  // (0x1.2f6c1ce498a8ap-1, -0x1.9b13686124384p+4)
    {0x41633ad217519fa1, 0xc010c19bdc28c08c},  // (0x1.33ad217519fa1p+23, -0x1.0c19bdc28c08cp+2)
    {0x413ba79b7d96daa2, 0x4032a9aaf0632036},  // (0x1.ba79b7d96daa2p+20, 0x1.2a9aaf0632036p+4)
    {0x3f66bcaf2e45f157, 0xc02c160f9a2891d0},  // (0x1.6bcaf2e45f157p-9, -0x1.c160f9a2891dp+3)
};

// Pseudo-random bits (splitmix64) for the self-checks.
struct Bits {
  std::uint64_t state = 0x243f6a8885a308d3;
  std::uint64_t operator()() {
    std::uint64_t z = state += 0x9e3779b97f4a7c15;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>((*this)() >> 11) * 0x1p-53; }  // [0, 1)
};

// One function of the C library, with the kernels of its two orders at four lanes, at eight and at
// eight two registers at a time, and what tells the orders apart.
struct Function {
  const char* name;
  double (*scalar)(double);
  BlockFunction fused;
  BlockFunction unfused;
  BlockFunction fused8;
  BlockFunction unfused8;
  BlockFunction fused8x2;
  BlockFunction unfused8x2;
  const std::uint64_t* tell_apart;
  std::size_t tell_apart_count;
  double (*spread)(double unit);  // [0, 1) onto the function's inputs of everyday size
  const std::uint64_t* edges;
  std::size_t edge_count;
};

// n values by the C library, one call each. The inputs pass through memory the compiler cannot
// see into, so that it cannot fold a call on a constant at compile time (GCC would, with the
// correctly rounded result, not glibc's).
void reference(const Function& f, const double* x, double* y, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    volatile double v = x[i];
    y[i] = f.scalar(v);
  }
}

bool agrees(const Function& f, BlockFunction kernel, const double* x, std::size_t n) {
  static double want[4096];
  static double got[4096];
  reference(f, x, want, n);
  kernel(x, got, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!same_bits(want[i], got[i])) {
      return false;
    }
  }
  return true;
}

// A few thousand inputs: the function's edges and the special values, each with its neighbours,
// and pseudo-random values (splitmix64): of everyday size, over the whole range, and raw bit
// patterns.
std::size_t self_check_inputs(const Function& f, double* x, std::size_t capacity) {
  std::size_t n = 0;
  const std::uint64_t specials[] = {0x0000000000000001, 0x7ff0000000000000, 0x7ff8000000000000,
                                    0x7ff8000000000123, 0x0000000000000000, 0x7fefffffffffffff,
                                    0x0010000000000000, 0x3ff0000000000000};
  for (std::size_t e = 0; e < f.edge_count + std::size(specials); ++e) {
    const std::uint64_t edge = e < f.edge_count ? f.edges[e] : specials[e - f.edge_count];
    for (std::uint64_t sign : {std::uint64_t{0}, std::uint64_t{1} << 63}) {
      for (int d = -4; d <= 4; ++d) {
        x[n++] = from_bits((edge ^ sign) + static_cast<std::uint64_t>(d));
      }
    }
  }
  Bits next;
  for (std::size_t i = 0; n < capacity; ++i) {
    x[n++] = i % 2 == 0 ? f.spread(next.unit()) : from_bits(next());
  }
  return n;
}

// The kernel agrees with f on the inputs that tell f's builds apart.
bool tells_apart(const Function& f, BlockFunction kernel) {
  double tell[16];
  for (std::size_t i = 0; i < f.tell_apart_count; ++i) {
    tell[i] = from_bits(f.tell_apart[i]);
  }
  return agrees(f, kernel, tell, f.tell_apart_count);
}

// The number of values of the self-check, 0 if the kernel fails it.
std::size_t self_check(const Function& f, BlockFunction kernel) {
  static double sample[4096];
  const std::size_t n = self_check_inputs(f, sample, std::size(sample));
  return agrees(f, kernel, sample, n) ? n : 0;
}

// pow, whose kernels take pairs.
struct PowFunction {
  const char* name;
  PairBlockFunction fused;
  PairBlockFunction unfused;
  PairBlockFunction fused8;
  PairBlockFunction unfused8;
  PairBlockFunction fused8x2;
  PairBlockFunction unfused8x2;
};

bool agrees(PairBlockFunction kernel, const double* x, const double* y, std::size_t n) {
  static double want[4096];
  static double got[4096];
  for (std::size_t i = 0; i < n; ++i) {
    volatile double vx = x[i];
    volatile double vy = y[i];
    want[i] = std::pow(vx, vy);
  }
  kernel(x, y, got, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!same_bits(want[i], got[i])) {
      return false;
    }
  }
  return true;
}

bool tells_apart(const PowFunction& /*f*/, PairBlockFunction kernel) {
  double x[std::size(kPowTellApart)];
  double y[std::size(kPowTellApart)];
  for (std::size_t i = 0; i < std::size(kPowTellApart); ++i) {
    x[i] = from_bits(kPowTellApart[i][0]);
    y[i] = from_bits(kPowTellApart[i][1]);
  }
  return agrees(kernel, x, y, std::size(kPowTellApart));
}

// pow's self-check: every pair of a grid of special and edge values of x and y; y = t / log(x)
// with its neighbours for t at the edges of the exp part (2^-54, 512, overflow, the first
// subnormal result, underflow); x next to 1 with large y; and pseudo-random pairs, (1 + r/m)^n
// of everyday size, x in [0.5, 2] with y in [-100, 100], and raw bit patterns.
std::size_t self_check(const PowFunction& /*f*/, PairBlockFunction kernel) {
  static double x[4096];
  static double y[4096];
  std::size_t n = 0;
  const double grid[] = {0.0,
                         0x1p-1074,
                         0x1p-1022,
                         0.5,
                         1.0,
                         1.5,
                         2.0,
                         3.0,
                         0x1p-65,
                         0x1p63,
                         0x1.fffffffffffffp62,
                         0x1.fffffffffffffp-66,
                         1e300,
                         HUGE_VAL,
                         from_bits(0x7ff8000000000000),
                         from_bits(0x7ff4000000000123)};
  for (double gx : grid) {
    for (double gy : grid) {
      for (double sx : {1.0, -1.0}) {
        for (double sy : {1.0, -1.0}) {
          x[n] = std::copysign(gx, sx);
          y[n++] = std::copysign(gy, sy);
        }
      }
    }
  }
  const double edges[] = {0x1p-54, 512.0, 0x1.62e42fefa39efp+9, -0x1.6232bdd7abcd2p+9,
                          -0x1.74910d52d3051p+9};
  const double bases[] = {0.5, 1.0000001, 2.0, 1e-300, 1e300};
  for (double t : edges) {
    for (double b : bases) {
      const std::uint64_t at = bits_of(t / std::log(b));
      for (int d = -4; d <= 4; ++d) {
        x[n] = b;
        y[n++] = from_bits(at + static_cast<std::uint64_t>(d));
      }
    }
  }
  for (int d = -64; d <= 64; ++d) {
    x[n] = from_bits(0x3ff0000000000000 + static_cast<std::uint64_t>(d));
    y[n++] = d % 2 == 0 ? 0x1p60 : -0x1p55;
  }
  Bits next;
  for (std::size_t i = 0; n < std::size(x); ++i) {
    switch (i % 3) {
      case 0:
        x[n] = 1.0 + 0.25 * next.unit() / 12.0;
        y[n] = std::floor(1.0 + 360.0 * next.unit());
        break;
      case 1:
        x[n] = 0.5 + 1.5 * next.unit();
        y[n] = -100.0 + 200.0 * next.unit();
        break;
      default:
        x[n] = from_bits(next());
        y[n] = from_bits(next());
    }
    ++n;
  }
  return agrees(kernel, x, y, n) ? n : 0;
}

double exp_of(double x) { return std::exp(x); }
double log_of(double x) { return std::log(x); }

// Why the kernels may not run eight lanes wide here, or "" when they may: the CPU's AVX-512F, and
// the operating system's saving of the registers it adds (the opmask registers and all of the
// ZMM registers) besides those of SSE and AVX, as XCR0 says.
std::string no_eight_lanes() {
  const char* lanes = std::getenv("QUORVANT_LIBM_LANES");
  if (lanes != nullptr && std::strcmp(lanes, "4") == 0) {
    return "QUORVANT_LIBM_LANES is 4";
  }
#ifdef QUORVANT_KERNELS_X86
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0) {
    return "no AVX-512F: the operating system does not enable XSAVE";
  }
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0 || (b & bit_AVX512F) == 0) {
    return "no AVX-512F on this CPU";
  }
  unsigned xcr0 = 0;
  unsigned high = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
  constexpr unsigned kSaved = 0xe6;  // SSE, AVX, opmask, ZMM_Hi256, Hi16_ZMM
  if ((xcr0 & kSaved) != kSaved) {
    return "AVX-512F, but the operating system does not save its registers";
  }
  return "";
#else
  return "no AVX-512F";
#endif
}

// Why no kernel of the function name may run here, or "" when nothing rules one out before the
// kernels are tried; running is then the C library's name and version.
std::string unsupported(const char* name, std::string& running) {
  const char* force = std::getenv("QUORVANT_SCALAR_LIBM");
  if (force != nullptr && force[0] != '\0' && std::strcmp(force, "0") != 0) {
    return "QUORVANT_SCALAR_LIBM is set";
  }
#if !defined(QUORVANT_KERNELS_X86)
  return "the kernels are written for x86-64 only";
#elif !defined(__GLIBC__)
  return "the C library is not glibc";
#else
  // "2.36" read with std::from_chars, which calls no C library function: glibc 2.38's headers bind
  // sscanf to a C23 entry of their own version, which would raise the wheel's glibc floor.
  const char* version = gnu_get_libc_version();
  const char* last = version + std::strlen(version);
  int major = 0;
  int minor = 0;
  const auto read = std::from_chars(version, last, major);
  const bool parsed = read.ec == std::errc() && read.ptr != last && *read.ptr == '.' &&
                      std::from_chars(read.ptr + 1, last, minor).ec == std::errc();
  if (!parsed || major != 2 || minor < kOldestMinor || minor > kNewestMinor) {
    return std::string("glibc ") + version + ": the kernels reproduce the " + name +
           " of glibc 2." + std::to_string(kOldestMinor) + " to 2." + std::to_string(kNewestMinor);
  }
  running = std::string("glibc ") + version;
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
    return running + " on a CPU without AVX2 and FMA";
  }
  return "";
#endif
}

// The order by the four-lane kernels, proven with them; then, where eight lanes may run, the
// eight-lane kernel of that order, proven alike, alone and two registers at a time (as the lane
// loops run it).
template <class F>
auto probe(const F& f) -> KernelChoice<decltype(f.fused)> {
  using Choice = KernelChoice<decltype(f.fused)>;
  std::string running;
  const std::string why = unsupported(f.name, running);
  if (!why.empty()) {
    return {nullptr, "scalar", why};
  }
  Choice c{nullptr, "scalar", ""};
  if (tells_apart(f, f.fused)) {
    c = {f.fused, "avx2-fma", running + ", its FMA build of " + f.name, true, 4};
  } else if (tells_apart(f, f.unfused)) {
    c = {f.unfused, "avx2-unfused", running + ", its build of " + f.name + " without FMA", false,
         4};
  } else {
    return {nullptr, "scalar",
            running + ": its " + f.name +
                " matches neither the fused nor the unfused order on the inputs that tell them "
                "apart"};
  }
  const std::size_t n = self_check(f, c.kernel);
  if (n == 0) {
    return {nullptr, "scalar",
            running + ": the " + c.name + " kernel of " + f.name + " failed its self-check"};
  }
  const std::string matched = " matched it on " + std::to_string(n) + " values";
  const std::string eight = no_eight_lanes();
  if (!eight.empty()) {
    c.reason += ", AVX2 and FMA (" + eight + "); the kernel" + matched;
    return c;
  }
  const auto wide = c.fused ? f.fused8 : f.unfused8;
  const auto twice = c.fused ? f.fused8x2 : f.unfused8x2;
  const char* name = c.fused ? "avx512-fma" : "avx512-unfused";
  if (!tells_apart(f, wide) || self_check(f, wide) == 0 || !tells_apart(f, twice) ||
      self_check(f, twice) == 0) {
    c.reason += ", AVX-512F, where its " + std::string(name) +
                " kernel failed its self-check; the four-lane kernel" + matched;
    return c;
  }
  c.kernel = wide;
  c.name = name;
  c.lanes = 8;
  c.reason +=
      ", AVX-512F; the eight-lane kernel, alone and two registers at a time, and the four-lane "
      "one each" +
      matched;
  return c;
}

#ifdef QUORVANT_KERNELS_X86
// exp's edges: the main path's (2^-54, 512), overflow, the first subnormal result, underflow.
constexpr std::uint64_t kExpEdges[] = {0x3c90000000000000, 0x4080000000000000, 0x40862e42fefa39ef,
                                       0xc086232bdd7abcd2, 0xc0874910d52d3051};
// log's: the ends of the path near 1 (1 - 2^-4, 1 + 0x1.09p-4) and 2 OFF, the table's start.
constexpr std::uint64_t kLogEdges[] = {0x3fee000000000000, 0x3ff1090000000000, 0x3ff6000000000000,
                                       0x3fe6000000000000};

const Function kExp{"exp",
                    exp_of,
                    exp_fused,
                    exp_unfused,
                    exp_fused_avx512,
                    exp_unfused_avx512,
                    exp_fused_avx512x2,
                    exp_unfused_avx512x2,
                    kExpTellApart,
                    std::size(kExpTellApart),
                    [](double u) { return -746.0 + u * 1456.0; },
                    kExpEdges,
                    std::size(kExpEdges)};
const Function kLog{"log",
                    log_of,
                    log_fused,
                    log_unfused,
                    log_fused_avx512,
                    log_unfused_avx512,
                    log_fused_avx512x2,
                    log_unfused_avx512x2,
                    kLogTellApart,
                    std::size(kLogTellApart),
                    [](double u) { return 0.5 + u * 1.5; },
                    kLogEdges,
                    std::size(kLogEdges)};
const PowFunction kPow{"pow",
                       pow_fused,
                       pow_unfused,
                       pow_fused_avx512,
                       pow_unfused_avx512,
                       pow_fused_avx512x2,
                       pow_unfused_avx512x2};
#endif

}  // namespace

void choose() {
  std::fexcept_t flags;
  std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
#ifdef QUORVANT_KERNELS_X86
  exp_chosen = probe(kExp);
  log_chosen = probe(kLog);
  pow_chosen = probe(kPow);
#else
  exp_chosen = log_chosen = {nullptr, "scalar", "the kernels are written for x86-64 only"};
  pow_chosen = {nullptr, "scalar", "the kernels are written for x86-64 only"};
#endif
  std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
  exp_kernel = exp_chosen.kernel;
  log_kernel = log_chosen.kernel;
  pow_kernel = pow_chosen.kernel;
  lane_orders = {exp_chosen.fused, log_chosen.fused, pow_chosen.fused,
                 std::min({exp_chosen.lanes, log_chosen.lanes, pow_chosen.lanes})};
}

const Choice& exp_choice() noexcept { return exp_chosen; }

const Choice& log_choice() noexcept { return log_chosen; }

const PairChoice& pow_choice() noexcept { return pow_chosen; }

}  // namespace quorvant::kernels
