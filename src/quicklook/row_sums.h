// Sums and counts of the valid values of a run of a row, column by column, vectorised.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/display_rule.h"

/// Which values count: finite, neither fill nor missing (a NaN one matches none), within [low, high].
struct ValueTest {
    double fill, missing, low, high;
};

/// The display rule's verdict on a value as one test: without a fill or a missing value it is NaN,
/// without a range the range is every number.
inline ValueTest value_test(const DisplayRule& rule)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    return {rule.has_fill ? rule.fill : nan, rule.has_missing ? rule.missing : nan, rule.has_range ? rule.valid_min : -inf,
            rule.has_range ? rule.valid_max : inf};
}

/// Whether `v` passes `test`, without a branch: NaN fails every comparison, infinities the first.
inline bool passes(const ValueTest& test, double v)
{
    return (std::fabs(v) <= DBL_MAX) & (v != test.fill) & (v != test.missing) & (v >= test.low) & (v <= test.high);
}

/// Adds each of the `n` values of type T at `data` that passes `test` to `sums[i]` and one to
/// `counts[i]`. T is any of the numeric types a file's values are read as.
template <typename T>
void add_row_values(double* sums, std::uint32_t* counts, const unsigned char* data, std::size_t n, const ValueTest& test);
