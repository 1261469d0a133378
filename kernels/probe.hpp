// The probe that decides, once at import and for exp, log and pow each, which implementation
// the array loops evaluate them with: one of the kernels of exp.hpp, log.hpp and pow.hpp where
// it gives the running C library's bits, else none (the loops call the C library's function
// element by element, as the scalar functions do). It takes a kernel only if every one of these
// holds, and writes down the first that fails:
//   - QUORVANT_SCALAR_LIBM is unset, empty or "0";
//   - the machine is x86-64 and the C library a glibc whose exp, log and pow are the kernels'
//     algorithms (the range of versions is probe.cpp's kOldestMinor to kNewestMinor, written
//     there alone; a reason that refuses a version names it);
//   - the CPU has AVX2 and FMA;
//   - glibc's function gives, on inputs whose results tell its fused and unfused builds apart, the
//     bits of one of the two kernels (its ifunc picks the build from the CPU and GLIBC_TUNABLES);
//   - that kernel gives glibc's bits on a self-check of a few thousand values.
// The kernels of that order then run eight lanes wide where, in addition, the CPU has AVX-512F and
// the operating system saves its registers (XCR0), QUORVANT_LIBM_LANES is not "4", and the
// eight-lane kernel passes the same tests, alone and two registers at a time (Avx512x2, as the
// lane loops run it); else four lanes wide. The four-lane kernel is proven
// either way: the lane loops run it on what is left after the groups of sixteen.
#pragma once

#include <string>

#include "kernels/exp.hpp"
#include "kernels/log.hpp"
#include "kernels/pow.hpp"

namespace quorvant::kernels {

template <class Kernel>
struct KernelChoice {
  Kernel kernel;       // nullptr: the C library's function, element by element
  const char* name;    // "avx512-fma", "avx512-unfused", "avx2-fma", "avx2-unfused" or "scalar"
  std::string reason;  // why, in a sentence a user can read
  bool fused = false;  // the kernel's order is that of glibc's FMA build
  int lanes = 0;       // 8, 4, or 0 for the C library's function
};

using Choice = KernelChoice<BlockFunction>;
using PairChoice = KernelChoice<PairBlockFunction>;

// Runs the probe and records its choice; called once, when the module is imported. Leaves the
// floating-point flags as it found them.
void choose();

// The choices of choose(), for the report of pyquorvant_ufunc.kernels().
const Choice& exp_choice() noexcept;
const Choice& log_choice() noexcept;
const PairChoice& pow_choice() noexcept;

// The kernels chosen, nullptr for the C library's function: exp_choice().kernel,
// log_choice().kernel and pow_choice().kernel.
extern BlockFunction exp_kernel;
extern BlockFunction log_kernel;
extern PairBlockFunction pow_kernel;

// What the lane loops (ufuncs/lanes/) evaluate exp, log and pow with: each function in the order
// of its kernel, as many lanes wide as all three run (0 where one of them has no kernel).
struct LaneOrders {
  bool exp_fused;
  bool log_fused;
  bool pow_fused;
  int lanes;
};
extern LaneOrders lane_orders;

}  // namespace quorvant::kernels
