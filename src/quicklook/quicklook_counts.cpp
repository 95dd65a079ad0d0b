#include "quicklook/quicklook_counts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/colour_maps.h"
#include "core/hdf_libraries.h"
#include "quicklook/small_statistics.h"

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

} // namespace

void start_counts(Quicklook& q)
{
    const bool is_signed = q.number_type == DFNT_INT8 || q.number_type == DFNT_INT16;
    const std::size_t size = std::size_t{1} << (8 * q.element);
    q.histogram.assign(size, 0);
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

// Exact statistics of one- and two-byte values; the values seen and every sample_stride-th value
// are tables apart.
template <typename T>
void gather_counts(Quicklook& q, std::uint64_t index, const unsigned char* data, std::size_t n)
{
    const SmallStatistics s = small_statistics<T>(data, n, q.small_low, q.small_high, {q.small_has_fill, q.small_fill},
                                                    {q.small_has_missing, q.small_missing});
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
    q.fills += s.fills;
    q.invalid += n - s.fills - s.valid;
    if (s.valid > 0) {
        const double minimum = s.lowest, maximum = s.highest;
        q.minimum = q.valid == 0 ? minimum : std::min(q.minimum, minimum);
        q.maximum = q.valid == 0 ? maximum : std::max(q.maximum, maximum);
        q.valid += s.valid;
        q.total += static_cast<double>(s.sum);
    }
    // The samples are taken by position, so that any order of arrival gives the same ones.
    const std::uint64_t stride = q.sample_stride;
    for (std::uint64_t k = (stride - index % stride) % stride; k < n; k += stride) {
        T raw;
        std::memcpy(&raw, data + k * sizeof(T), sizeof(T));
        ++q.histogram[static_cast<std::size_t>(std::int32_t{raw} - base)];
    }
}

template void gather_counts<std::int8_t>(Quicklook&, std::uint64_t, const unsigned char*, std::size_t);
template void gather_counts<std::uint8_t>(Quicklook&, std::uint64_t, const unsigned char*, std::size_t);
template void gather_counts<std::int16_t>(Quicklook&, std::uint64_t, const unsigned char*, std::size_t);
template void gather_counts<std::uint16_t>(Quicklook&, std::uint64_t, const unsigned char*, std::size_t);

// The categories of a one- or two-byte type, and its samples in ascending order from the counts; only
// values between the lowest and the highest valid one can count.
void settle_counts(Quicklook& q)
{
    if (q.tracking_distinct)
        count_seen(q);
    q.distinct.clear();
    q.samples.clear();
    if (q.valid == 0)
        return;
    const auto first = static_cast<std::size_t>(q.minimum - q.histogram_low);
    const auto last = static_cast<std::size_t>(q.maximum - q.histogram_low);
    if (!q.tracking_distinct)
        q.distinct.assign(static_cast<std::size_t>(max_categories) + 1, 0.0);
    std::uint64_t sampled = 0;
    for (std::size_t i = first; i <= last; ++i) {
        if (!q.valid_value[i])
            continue;
        sampled += q.histogram[i];
        if (q.tracking_distinct && q.seen[i])
            q.distinct.push_back(q.histogram_low + static_cast<double>(i));
    }
    const std::uint64_t step = std::max<std::uint64_t>(1, sampled >> 16);
    std::uint64_t next = 0, passed = 0;
    for (std::size_t i = first; i <= last; ++i) {
        if (q.histogram[i] == 0 || !q.valid_value[i])
            continue;
        passed += q.histogram[i];
        while (next < passed) {
            q.samples.push_back(static_cast<float>(q.histogram_low + static_cast<double>(i)));
            next += step;
        }
    }
}
