// Exact statistics of a run of one- or two-byte integers (fill, valid range, sum, extremes), vectorised.
#pragma once

#include <cstddef>
#include <cstdint>

struct SmallStatistics {
    std::int32_t lowest = 0, highest = 0;   // of the valid values, when there are any
    std::int64_t sum = 0;
    std::uint64_t fills = 0, valid = 0;
};

/// A value that is no data, when there is one.
struct NoData {
    bool present = false;
    std::int32_t value = 0;
};

/// The statistics of the `n` values of type T (std::int8_t, std::uint8_t, std::int16_t or
/// std::uint16_t) at `data`: fill when equal to `fill` or `missing` (both counted as fills), otherwise
/// valid in [`low`, `high`] (an empty range when `low` > `high`).
template <typename T>
SmallStatistics small_statistics(const unsigned char* data, std::size_t n, std::int32_t low, std::int32_t high,
                                 NoData fill, NoData missing = {});
