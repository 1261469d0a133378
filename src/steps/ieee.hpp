// Every step header includes this. The steps are defined as IEEE-754 operations rounded to
// nearest; flags that let the compiler assume there are no NaN or infinities, reassociate sums,
// replace a division by a reciprocal or ignore the sign of zero change results or fold checks
// away (std::isnan(q) becomes false). CMake passes -fno-fast-math after the user's flags to every
// target of the project; a translation unit that still sees such a flag is refused here rather
// than compiled into wrong results. It passes -frounding-math too, so that no step becomes
// another that agrees with it only when rounding to nearest and the paths of a call agree in the
// caller's rounding, whatever it is; GCC says whether it is on, Clang does not.
#pragma once

#if defined(__FAST_MATH__)
#error \
    "quorvant: the formulas must not be compiled with -ffast-math or -Ofast (they need IEEE-754 semantics); add -fno-fast-math after them"
#elif defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error \
    "quorvant: the formulas must not be compiled with -ffinite-math-only (NaN and infinities are part of their results); add -fno-finite-math-only"
#elif defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__) || defined(__NO_SIGNED_ZEROS__)
#error \
    "quorvant: the formulas must not be compiled with -funsafe-math-optimizations, -fassociative-math, -freciprocal-math or -fno-signed-zeros (each step is one rounded operation in a fixed order); add -fno-unsafe-math-optimizations"
#elif defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12 && !defined(__ROUNDING_MATH__)
#error \
    "quorvant: the formulas must be compiled with -frounding-math (GCC otherwise rewrites exp((-r) * tau) as exp(-(r * tau)), another operation in any rounding but to nearest); add -frounding-math"
#endif
