// Interpolating a row of unit vectors across, pixel by pixel between two ties, in the vector unit
// when the processor has one that gathers; every lane is computed as the plain loop computes it.
#pragma once

#include <cstddef>
#include <cstdint>

/// One row's interpolation across: for d < n, with a = r[k0[d]], b = r[k1[d]] for r each of rx, ry,
/// rz, v = a + w[d] * (b - a), writes z to lat_y, x * x + y * y to lat_x, y to lon_y and x to lon_x.
struct AcrossRow {
    const double *rx, *ry, *rz;
    const std::int64_t *k0, *k1;
    const double* w;
    double *lat_y, *lat_x, *lon_y, *lon_x;
};

/// Writes the first n pixels of a row. No operation is fused (no multiply-add): the vector unit's
/// results are the plain loop's, bit for bit.
using AcrossLoop = void (*)(const AcrossRow& row, std::size_t n);

/// The plain loop, or with `vector` the widest one this processor runs (the plain one when none).
AcrossLoop across_loop(bool vector);
