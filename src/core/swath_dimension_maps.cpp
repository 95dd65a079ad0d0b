/*
 * Packs a swath's geolocation description into a flat list of doubles for the plan, reads it back,
 * and maps tie-point indexes onto data coordinates. The list starts with six numbers: a marker of
 * 10 or 11 telling latitude from longitude, the fill flag and value, the rows per scan, their
 * source and the scan count. Each axis follows as six numbers and then its index entries.
 * Unpacking checks that every number is whole and in range before converting it, and rejects a
 * grid's list or a list of the wrong length.
 */
#include "core/swath_dimension_maps.h"

#include <cmath>
#include <cstdlib>

namespace {

// A grid's list begins with 0 or 1, so 10 and 11 cannot be mistaken for one.
constexpr double marker = 10;   // grids' numbers start with 0 or 1

void pack_axis(std::vector<double>& v, const AxisMap& a)
{
    v.insert(v.end(), {static_cast<double>(a.kind), static_cast<double>(a.offset), static_cast<double>(a.increment),
                       static_cast<double>(a.data_size), static_cast<double>(a.geo_size),
                       static_cast<double>(a.index.size())});
    for (int32 i : a.index)
        v.push_back(i);
}

// Finite, integral and within int32's magnitude, so the casts that follow are defined.
bool whole(double x) { return std::isfinite(x) && std::fabs(x) <= 2147483647.0 && x == std::floor(x); }

bool unpack_axis(const std::vector<double>& v, std::size_t& at, AxisMap& a)
{
    if (at + 6 > v.size())
        return false;
    for (std::size_t i = at; i < at + 6; ++i)
        if (!whole(v[i]))
            return false;
    a.kind = static_cast<int32>(v[at]);
    a.offset = static_cast<int32>(v[at + 1]);
    a.increment = static_cast<int32>(v[at + 2]);
    a.data_size = static_cast<int32>(v[at + 3]);
    a.geo_size = static_cast<int32>(v[at + 4]);
    // The sixth number counts the index entries that follow the axis header.
    const std::size_t n = static_cast<std::size_t>(v[at + 5]);
    at += 6;
    // A regular axis needs a nonzero increment because tie() divides by it; an indexed one needs
    // one entry per geolocation position.
    if (at + n > v.size() || a.kind < AxisMap::same || a.kind > AxisMap::indexed || a.data_size < 0 ||
        a.geo_size < 0 || (a.kind == AxisMap::regular && a.increment == 0) ||
        (a.kind == AxisMap::indexed && n != static_cast<std::size_t>(a.geo_size)))
        return false;
    a.index.clear();
    for (std::size_t i = 0; i < n; ++i) {
        if (!whole(v[at + i]))
            return false;
        a.index.push_back(static_cast<int32>(v[at + i]));
    }
    at += n;
    return true;
}

} // namespace

ScanRows SwathGeolocation::scans() const
{
    ScanRows s;
    s.rows = scan_rows;
    s.from = scan_rows_from;
    s.instrument_scans = instrument_scans;
    s.data_rows = along.data_size;
    return s;
}

double AxisMap::tie(int32 k) const
{
    switch (kind) {
    case regular:
        // With offset 2 and increment 5, tie 3 lies at data index 17. With offset 1 and increment
        // -4, tie 9 lies at (9 - 1) / 4 = 2.
        return increment > 0 ? offset + static_cast<double>(increment) * k
                             : (k - static_cast<double>(offset)) / -static_cast<double>(increment);
    // The data index stored for tie k.
    case indexed: return index[static_cast<std::size_t>(k)];
    // same: tie index and data index coincide.
    default: return k;
    }
}

std::vector<double> pack_swath_geolocation(const SwathGeolocation& g)
{
    std::vector<double> v = {marker + (g.latitude ? 1 : 0), g.has_fill ? 1.0 : 0.0, g.fill,
                             static_cast<double>(g.scan_rows), static_cast<double>(g.scan_rows_from),
                             static_cast<double>(g.instrument_scans)};
    pack_axis(v, g.along);
    pack_axis(v, g.across);
    return v;
}

bool is_swath_geolocation(const std::vector<double>& v) { return !v.empty() && (v[0] == marker || v[0] == marker + 1); }

bool unpack_swath_geolocation(const std::vector<double>& v, SwathGeolocation& g)
{
    // The source must lie within ScanRowsFrom's values, so the enum cast below names a real
    // member.
    if (!is_swath_geolocation(v) || v.size() < 6 || !whole(v[3]) || v[3] < 0 || !whole(v[4]) || v[4] < 0 ||
        v[4] > static_cast<double>(ScanRowsFrom::disagree) || !whole(v[5]))
        return false;
    g.latitude = v[0] == marker + 1;
    g.has_fill = v[1] != 0;
    g.fill = v[2];
    g.scan_rows = static_cast<int32>(v[3]);
    g.scan_rows_from = static_cast<ScanRowsFrom>(static_cast<int32>(v[4]));
    g.instrument_scans = static_cast<int32>(v[5]);
    std::size_t at = 6;
    // Both axes must parse and use up the list exactly; any trailing numbers reject it.
    return unpack_axis(v, at, g.along) && unpack_axis(v, at, g.across) && at == v.size();
}
