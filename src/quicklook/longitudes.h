// Where a longitude field's values lie around the globe, gathered from its valid values.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/display_rule.h"
#include "quicklook/quicklook_state.h"
#include "quicklook/row_sums.h"

/// Whether a field of this name holds longitudes.
bool is_longitude_name(const std::string& name);

/// Adds the valid ones of the `n` values of type T at `data` to `q`'s longitude bins and ends.
template <typename T>
void gather_longitudes(Quicklook& q, const unsigned char* data, std::size_t n)
{
    const ValueTest test = value_test(q.rule);
    for (std::size_t k = 0; k < n; ++k) {
        T raw;
        std::memcpy(&raw, data + k * sizeof(T), sizeof(T));
        if (!passes(test, static_cast<double>(raw)))
            continue;
        double v = physical(q.rule, static_cast<double>(raw));
        if (!(std::fabs(v) <= 720))
            continue;   // not a longitude in degrees
        v = std::remainder(v, 360.0);   // 0 to 360 as -180 to 180
        const int bin = std::min(35, static_cast<int>(std::floor((v + 180) / 10)));
        q.wrapped_total += v < 0 ? v + 360 : v;
        ++q.wrapped_count;
        q.longitude_bins |= std::uint64_t{1} << bin;
        if (v >= 0) {
            q.east_lowest = q.any_east ? std::min(q.east_lowest, v) : v;
            q.any_east = true;
        } else {
            q.west_highest = q.any_west ? std::max(q.west_highest, v) : v;
            q.any_west = true;
        }
    }
}
