// Arctangents of many quotients at once, in the widest vector unit the processor has, for values
// that end up as floats; or one at a time by the C library, for values kept as doubles.
#pragma once

#include <cstddef>
#include <vector>

/// The vector units an arctangent loop can be run on; plain: one value at a time (std::atan2).
enum class VectorUnit { plain, sse2, avx2, avx512 };

/// Writes atan2(y[i], x[i]) / divisor to out[i] for i < n, or with `root` atan2(y[i], sqrt(x[i])) / divisor
/// (the square root and the division in double, exact as written).
using Atan2Loop = void (*)(const double* y, const double* x, bool root, double divisor, double* out, std::size_t n);

/// The loop of `unit`, which must be one the processor runs (see vector_units). The vector units'
/// arctangents are within 3.5 ulp of a double: their results rounded to floats are within 1 ulp of
/// the C library's (a double's rounding in the division can turn even 1 ulp into 2: doubles are
/// computed by the plain loop).
Atan2Loop atan2_loop(VectorUnit unit);

/// The units this processor runs, narrowest first (plain always).
std::vector<VectorUnit> vector_units();

/// The loop of the widest unit this processor runs.
Atan2Loop fastest_atan2_loop();
