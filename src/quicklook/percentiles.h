// The printed percentiles of a quick-look's valid values, as numpy's default computes them: the
// linear interpolation between the two values around the rank (n - 1) x p.
#pragma once

#include <cstdint>
#include <vector>

#include <hdf.h>

#include "quicklook/quicklook_state.h"

/// Every value of a field is kept for its percentiles up to this many values (and every value of
/// one- and two-byte integers, counted): beyond, about 2^18 samples are.
constexpr std::uint64_t exact_percentile_values = std::uint64_t{1} << 23;

/// The stride of the samples of a field of `total` values of `element` bytes in `dims`: 1 (every
/// value) up to exact_percentile_values, else a prime that divides no dimension.
std::uint64_t sampling_stride(std::uint64_t total, const std::vector<int32>& dims);

/// The value at fraction `p` (0 to 1) of the valid values counted in `histogram` (index i: the
/// value `low` + i; `valid_value` tells which indexes are valid values), `count` of them in all.
double counted_percentile(const std::vector<std::uint64_t>& histogram, const std::vector<std::uint8_t>& valid_value,
                          double low, std::uint64_t count, double p);

/// The value at fraction `p` of `values`, which it reorders (and leaves unsorted); `values` not empty.
double selected_percentile(std::vector<double>& values, double p);

/// Sets q.percentile_low and q.percentile_high (the 2nd and 98th) from what was gathered.
void settle_percentiles(Quicklook& q, bool counted);
