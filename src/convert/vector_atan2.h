// Arctangents of many quotients at once, in the widest vector unit the processor has.
#pragma once

#include <cstddef>
#include <vector>

/// The vector units an arctangent loop can be run on; plain: one value at a time (std::atan2).
enum class VectorUnit { plain, sse2, avx2, avx512 };

/// How close to the correctly rounded arctangent: within 1 ulp of a double, or within 3.5 (values
/// that end up as floats, whose ulp is 2^29 times as large).
enum class Atan2Accuracy { double_ulp, for_floats };

/// Writes atan2(y[i], x[i]) / divisor to out[i] for i < n, or with `root` atan2(y[i], sqrt(x[i])) / divisor
/// (the square root and the division in double, exact as written).
using Atan2Loop = void (*)(const double* y, const double* x, bool root, double divisor, double* out, std::size_t n);

/// The loop of `unit` at `accuracy`; `unit` must be one the processor runs (see vector_units).
Atan2Loop atan2_loop(VectorUnit unit, Atan2Accuracy accuracy);

/// The units this processor runs, narrowest first (plain always).
std::vector<VectorUnit> vector_units();

/// The loop of the widest unit this processor runs.
Atan2Loop fastest_atan2_loop(Atan2Accuracy accuracy);
