// The part of a quick-look for one- and two-byte integers: exact statistics of every value, the
// values seen (for categories) and a histogram of every value (for percentiles and frequent values).
#pragma once

#include <cstddef>
#include <cstdint>

#include "quicklook/quicklook_state.h"

/// Sets up the tables of a one- or two-byte integer type; `q`'s type and rule are set.
void start_counts(Quicklook& q);

/// Takes `n` values of type T (std::int8_t, std::uint8_t, std::int16_t, std::uint16_t) that start at
/// element `index` of the file.
template <typename T>
void gather_counts(Quicklook& q, std::uint64_t index, const unsigned char* data, std::size_t n);

/// The categories and the histogram's counts, once all values are in.
void settle_counts(Quicklook& q);
