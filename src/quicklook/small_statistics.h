// Exact statistics of a run of one- or two-byte integers (fill, valid range, sum, extremes), vectorised.
#pragma once

#include <cstddef>
#include <cstdint>

struct SmallStatistics {
    std::int32_t lowest = 0, highest = 0;   // of the valid values, when there are any
    std::int64_t sum = 0;
    std::uint64_t fills = 0, valid = 0;
};

/// The statistics of the `n` values of type T (std::int8_t, std::uint8_t, std::int16_t or
/// std::uint16_t) at `data`: fill when `has_fill` and equal to `fill`, otherwise valid in
/// [`low`, `high`] (an empty range when `low` > `high`).
template <typename T>
SmallStatistics small_statistics(const unsigned char* data, std::size_t n, std::int32_t low, std::int32_t high,
                                 bool has_fill, std::int32_t fill);
