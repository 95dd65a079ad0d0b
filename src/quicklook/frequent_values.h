// The most frequent valid values of a field of bit fields or classes, which a page shows instead of
// a mean and percentiles, and the colours of its quick-look: one of its own for each of the most
// frequent values, grey for the rest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quicklook/quicklook_state.h"

/// The values that get colours of their own (and rows in the page's table).
constexpr std::size_t frequent_shown = 12;

/// Four-byte values are counted until this many distinct ones are seen.
constexpr std::size_t frequent_counted = 1u << 16;

/// Counts `n` valid values of a four-byte integer field (one- and two-byte ones are counted in the
/// histogram).
template <typename T>
void count_frequent(Quicklook& q, const unsigned char* data, std::size_t n);

/// Sets q.frequent and q.distinct_valid from the counts, once all values are in.
void settle_frequent(Quicklook& q);

/// The palette index of stored value `v` of a flags quick-look: 1 + its place among q.frequent, or
/// 1 + frequent_shown (grey) for the others.
std::uint8_t frequent_index(const Quicklook& q, double v);
