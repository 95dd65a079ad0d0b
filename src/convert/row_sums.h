// Sums and counts of the valid values of a run of a row, column by column, vectorised.
#pragma once

#include <cstddef>
#include <cstdint>

/// Which values count: finite, not fill (a NaN fill matches none), within [low, high].
struct ValueTest {
    double fill, low, high;
};

/// Adds each of the `n` values of type T at `data` that passes `test` to `sums[i]` and one to
/// `counts[i]`. T is any of the numeric types a file's values are read as.
template <typename T>
void add_row_values(double* sums, std::uint32_t* counts, const unsigned char* data, std::size_t n, const ValueTest& test);
