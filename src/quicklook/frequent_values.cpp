/*
 * Counts the valid values of four-byte flag fields in q.value_counts, and gives up once too many
 * distinct values are seen. settle_frequent then takes its counts from the histogram or from that
 * map and keeps the frequent_shown most frequent. frequent_index maps each pixel's value to its
 * palette slot, so it needs settle_frequent to have run first.
 */
#include "quicklook/frequent_values.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "quicklook/row_sums.h"

template <typename T>
void count_frequent(Quicklook& q, const unsigned char* data, std::size_t n)
{
    // Once the limit is hit, later chunks of the same field are not counted.
    if (q.too_many_values)
        return;
    const ValueTest test = value_test(q.rule);
    // Flags come in runs of one value: each run costs one look-up.
    std::int64_t last = 0;
    std::uint64_t run = 0;
    // The limit is crossed only by a new value that takes the map above frequent_counted distinct
    // entries.
    const auto add = [&q](std::int64_t v, std::uint64_t count) {
        auto [at, fresh] = q.value_counts.try_emplace(v, 0);
        at->second += count;
        if (fresh && q.value_counts.size() > frequent_counted)
            q.too_many_values = true;
    };
    for (std::size_t k = 0; k < n; ++k) {
        T raw;
        std::memcpy(&raw, data + k * sizeof(T), sizeof(T));
        if (!passes(test, static_cast<double>(raw)))
            continue;
        const std::int64_t v = raw;
        // The values 5, 5, 5, 7 give add(5, 3) when the 7 arrives and add(7, 1) after the loop.
        if (run > 0 && v == last) {
            ++run;
            continue;
        }
        if (run > 0)
            add(last, run);
        last = v, run = 1;
    }
    if (run > 0)
        add(last, run);
    // Clearing the map leaves settle_frequent with no values for this field.
    if (q.too_many_values)
        q.value_counts.clear();
}

template void count_frequent<std::int32_t>(Quicklook&, const unsigned char*, std::size_t);
template void count_frequent<std::uint32_t>(Quicklook&, const unsigned char*, std::size_t);

void settle_frequent(Quicklook& q)
{
    q.frequent.clear();
    q.distinct_valid = 0;
    if (!q.flags || q.valid == 0)
        return;
    std::vector<std::pair<double, std::uint64_t>> all;
    // In the histogram, index i stands for the value histogram_low + i, and only valid slots are
    // taken.
    if (q.counted) {
        for (std::size_t i = 0; i < q.histogram.size(); ++i)
            if (q.histogram[i] > 0 && q.valid_value[i])
                all.emplace_back(q.histogram_low + static_cast<double>(i), q.histogram[i]);
    } else {
        for (const auto& [v, count] : q.value_counts)
            all.emplace_back(static_cast<double>(v), count);
        q.value_counts.clear();
    }
    q.distinct_valid = all.size();
    // Most frequent first; of equal counts the lower value first, so that the order is the same on every run.
    const auto before = [](const std::pair<double, std::uint64_t>& a, const std::pair<double, std::uint64_t>& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    };
    // At most frequent_shown (12) are sorted, so partial_sort orders just that head.
    const std::size_t shown = std::min(all.size(), frequent_shown);
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(shown), all.end(), before);
    q.frequent.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(shown));
}

std::uint8_t frequent_index(const Quicklook& q, double v)
{
    // Exact comparison of values, scanning at most 12 entries.
    for (std::size_t i = 0; i < q.frequent.size(); ++i)
        if (q.frequent[i].first == v)
            return static_cast<std::uint8_t>(1 + i);
    // All other values get index 13, the grey.
    return static_cast<std::uint8_t>(1 + frequent_shown);
}
