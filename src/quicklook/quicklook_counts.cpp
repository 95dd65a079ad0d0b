#include "quicklook/quicklook_counts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/colour_maps.h"
#include "core/hdf_libraries.h"
#include "core/huge_pages.h"

namespace {

// The number of distinct valid values seen so far; more than max_categories stops the tracking.
void count_seen(Quicklook& q)
{
    q.unscanned = 0;
    std::size_t found = 0;
    for (std::size_t i = 0; i < q.seen.size(); ++i)
        found += q.seen[i] & q.valid_value[i];
    if (found > static_cast<std::size_t>(max_categories))
        q.tracking_distinct = false;
}

// The tables' counts into the histogram, the tables emptied.
void add_tallies(Quicklook& q)
{
    const std::size_t size = q.tallies.size() / q.histogram_tables;
    if (q.histogram.size() != size)
        q.histogram.assign(size, 0);
    for (std::size_t t = 0; t < q.histogram_tables && q.tallies.size() >= (t + 1) * size; ++t)
        for (std::size_t i = 0; i < size; ++i)
            q.histogram[i] += q.tallies[t * size + i];
    std::fill(q.tallies.begin(), q.tallies.end(), 0u);
    q.tallied = 0;
}

// The exact statistics from the counts: fill and missing values, and the values in [small_low, small_high] as before
// value by value, the sum in integers.
void count_statistics(Quicklook& q)
{
    std::int64_t sum = 0;
    std::uint64_t all = 0;
    const std::int32_t base = static_cast<std::int32_t>(q.histogram_low);
    for (std::size_t i = 0; i < q.histogram.size(); ++i) {
        const std::uint64_t c = q.histogram[i];
        if (c == 0)
            continue;
        all += c;
        const std::int32_t v = base + static_cast<std::int32_t>(i);
        if ((q.small_has_fill && v == q.small_fill) || (q.small_has_missing && v == q.small_missing)) {
            q.fills += c;
        } else if (v >= q.small_low && v <= q.small_high) {
            if (q.valid == 0)
                q.minimum = v;
            q.maximum = v;
            q.valid += c;
            sum += static_cast<std::int64_t>(v) * static_cast<std::int64_t>(c);
        }
    }
    q.invalid += all - q.fills - q.valid;
    q.total += static_cast<double>(sum);
}

} // namespace

void start_counts(Quicklook& q)
{
    const bool is_signed = q.number_type == DFNT_INT8 || q.number_type == DFNT_INT16;
    const std::size_t size = std::size_t{1} << (8 * q.element);
    // Four tables, added up once the values are in, where the values are many enough to pay for them;
    // of 32 bits, half the cache of 64, added into the 64-bit histogram before any can overflow.
    q.counted = true;
    q.histogram_tables = q.total_values > size ? 4 : 1;
    reserve_populated(q.tallies, q.histogram_tables * size);
    q.tallies.assign(q.histogram_tables * size, 0);
    q.tallied = 0;
    q.histogram.clear();   // sized when the tables are first added into it
    q.histogram_low = is_signed ? -static_cast<double>(size / 2) : 0.0;
    q.valid_value.resize(size);
    for (std::size_t i = 0; i < size; ++i)
        q.valid_value[i] = is_valid(q.rule, q.histogram_low + static_cast<double>(i)) ? 1 : 0;
    const double lowest = q.histogram_low, highest = q.histogram_low + static_cast<double>(size - 1);
    const double low = q.rule.has_range ? std::max(lowest, std::ceil(q.rule.valid_min)) : lowest;
    const double high = q.rule.has_range ? std::min(highest, std::floor(q.rule.valid_max)) : highest;
    // A range with a NaN end admits no value, as value by value.
    const bool none = q.rule.has_range && !(q.rule.valid_min <= q.rule.valid_max);
    if (low <= high && !none)
        q.small_low = static_cast<std::int32_t>(low), q.small_high = static_cast<std::int32_t>(high);
    q.small_has_fill = q.rule.has_fill && q.rule.fill == std::floor(q.rule.fill) && q.rule.fill >= lowest &&
                       q.rule.fill <= highest;
    if (q.small_has_fill)
        q.small_fill = static_cast<std::int32_t>(q.rule.fill);
    q.small_has_missing = q.rule.has_missing && q.rule.missing == std::floor(q.rule.missing) && q.rule.missing >= lowest &&
                          q.rule.missing <= highest;
    if (q.small_has_missing)
        q.small_missing = static_cast<std::int32_t>(q.rule.missing);
    q.seen.assign(size, 0);
    q.tracking_distinct = true;
    q.unscanned = 0;
}

// The values seen and the count of every value, tables apart: the statistics follow from the counts
// once all values are in.
template <typename T>
void gather_counts(Quicklook& q, std::uint64_t index, const unsigned char* data, std::size_t n)
{
    const std::int32_t base = static_cast<std::int32_t>(q.histogram_low);
    if (q.tracking_distinct) {
        for (std::size_t k = 0; k < n; ++k) {
            T raw;
            std::memcpy(&raw, data + k * sizeof(T), sizeof(T));
            q.seen[static_cast<std::size_t>(std::int32_t{raw} - base)] = 1;
        }
        // Counting the table costs as much as that many values: done no more often than that.
        q.unscanned += n;
        if (q.unscanned >= q.seen.size())
            count_seen(q);
    }
    // Every value is counted: the percentiles and the most frequent values are exact. Four tables
    // apart, so that a run of one value does not make each count wait for the one before.
    (void)index;
    if (q.tallied + n > (std::uint64_t{1} << 31))
        add_tallies(q);
    q.tallied += n;
    // Each table's count of value 0 (the type's lowest is at its start, so never before it): a value is
    // then its own index, without a subtraction and a widening per value.
    const std::size_t size = q.tallies.size() / q.histogram_tables;
    std::uint32_t* const h0 = q.tallies.data() + static_cast<std::size_t>(-base);
    std::size_t k = 0;
    if (q.histogram_tables == 4) {
        std::uint32_t* const h1 = h0 + size;
        std::uint32_t* const h2 = h1 + size;
        std::uint32_t* const h3 = h2 + size;
        for (; k + 4 <= n; k += 4) {
            T raw[4];
            std::memcpy(raw, data + k * sizeof(T), sizeof raw);
            ++h0[raw[0]];
            ++h1[raw[1]];
            ++h2[raw[2]];
            ++h3[raw[3]];
        }
    }
    for (; k < n; ++k) {
        T raw;
        std::memcpy(&raw, data + k * sizeof(T), sizeof(T));
        ++h0[raw];
    }
}

template void gather_counts<std::int8_t>(Quicklook&, std::uint64_t, const unsigned char*, std::size_t);
template void gather_counts<std::uint8_t>(Quicklook&, std::uint64_t, const unsigned char*, std::size_t);
template void gather_counts<std::int16_t>(Quicklook&, std::uint64_t, const unsigned char*, std::size_t);
template void gather_counts<std::uint16_t>(Quicklook&, std::uint64_t, const unsigned char*, std::size_t);

// The categories of a one- or two-byte type; only values between the lowest and the highest valid
// one can count.
void settle_counts(Quicklook& q)
{
    add_tallies(q);
    q.tallies.clear();
    count_statistics(q);
    if (q.tracking_distinct)
        count_seen(q);
    q.distinct.clear();
    if (q.valid == 0)
        return;
    const auto first = static_cast<std::size_t>(q.minimum - q.histogram_low);
    const auto last = static_cast<std::size_t>(q.maximum - q.histogram_low);
    if (!q.tracking_distinct) {
        q.distinct.assign(static_cast<std::size_t>(max_categories) + 1, 0.0);
        return;
    }
    for (std::size_t i = first; i <= last; ++i)
        if (q.valid_value[i] && q.seen[i])
            q.distinct.push_back(q.histogram_low + static_cast<double>(i));
}
