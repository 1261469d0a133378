// The probe that decides, once at import and for exp, log and pow each, which implementation
// the array loops evaluate them with: one of the kernels of exp.hpp, log.hpp and pow.hpp where
// it gives the running C library's bits, else none (the loops call the C library's function
// element by element, as the scalar functions do). It takes a kernel only if every one of these
// holds, and writes down the first that fails:
//   - QUORVANT_SCALAR_LIBM is unset, empty or "0";
//   - the machine is x86-64 and the C library glibc, version 2.29 to 2.41: the versions whose
//     exp, log and pow are the table-driven code of optimized-routines, unchanged in that range;
//   - the CPU has AVX2 and FMA;
//   - glibc's function gives, on inputs whose results tell its fused and unfused builds apart, the
//     bits of one of the two kernels (its ifunc picks the build from the CPU and GLIBC_TUNABLES);
//   - that kernel gives glibc's bits on a self-check of a few thousand values.
#pragma once

#include <string>

#include "libm/exp.hpp"
#include "libm/log.hpp"
#include "libm/pow.hpp"

namespace quorvant::libm {

template <class Kernel>
struct KernelChoice {
  Kernel kernel;       // nullptr: the C library's function, element by element
  const char* name;    // "avx2-fma", "avx2-unfused" or "scalar"
  std::string reason;  // why, in a sentence a user can read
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
// log_choice().kernel and pow_choice().kernel. The lane loops (ufuncs/lanes/) run where the
// kernels of their formula's functions are set, each function in the order of its kernel.
extern BlockFunction exp_kernel;
extern BlockFunction log_kernel;
extern PairBlockFunction pow_kernel;

}  // namespace quorvant::libm
