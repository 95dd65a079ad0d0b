#include "convert/swath_interpolation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <vector>

#include "core/hdf_libraries.h"
#include "core/swath_dimension_maps.h"
#include "core/wire.h"

namespace {

constexpr double radians = 3.14159265358979323846 / 180.0;
constexpr std::uint64_t largest_field = 256ull << 20;
constexpr std::uint64_t kept_bytes = 32ull << 20;

struct Vec {
    double x = 0, y = 0, z = 0;
};

// The whole of a planned field's values, as read for its own file.
bool read_whole(FieldSource& source, const PlannedFile& f, BlockBuffer& buffer, std::vector<unsigned char>& values)
{
    if (f.inquiry_failed || planned_bytes(f) == 0 || planned_bytes(f) > largest_field)
        return false;
    values.assign(static_cast<std::size_t>(planned_bytes(f)), 0);
    OpenField field;
    if (!open_field(source, f, field))
        return false;
    const WriteCall keep = [&values](std::uint64_t offset, const void* data, std::size_t bytes) {
        if (offset + bytes > values.size())
            return false;
        std::memcpy(values.data() + offset, data, bytes);
        return true;
    };
    return write_field_slices(f.number_type, f.dims, field.read, keep, field.layout, buffer) == SliceResult::written;
}

double value_at(const std::vector<unsigned char>& v, int32 type, std::size_t i)
{
    if (type == DFNT_FLOAT32) {
        float32 f;
        std::memcpy(&f, v.data() + i * sizeof f, sizeof f);
        return f;
    }
    double d;
    std::memcpy(&d, v.data() + i * sizeof d, sizeof d);
    return d;
}

// The ties that data index `d` is interpolated from: k0 and k1 with weight w on k1 (w = 0 and k0 = k1
// at a tie); ties of another scan are never used. False when no tie is usable.
struct Weights {
    int32 k0 = 0, k1 = 0;
    double w = 0;
    bool at_tie = false;
};

bool weights(const AxisMap& a, const std::vector<int32>& order, int32 d, int32 scan_rows, Weights& out)
{
    std::vector<int32> ties;
    for (int32 k : order) {
        const double t = a.tie(k);
        if (scan_rows > 0 && std::floor(t / scan_rows) != d / scan_rows)
            continue;
        ties.push_back(k);
    }
    if (ties.empty())
        return false;
    std::size_t i = 0;
    while (i + 1 < ties.size() && a.tie(ties[i + 1]) <= d)
        ++i;
    if (ties.size() == 1 || a.tie(ties[i]) == d) {
        out = {ties[i], ties[i], 0, a.tie(ties[i]) == d};
        return true;
    }
    if (i + 1 == ties.size())
        --i;   // beyond the last tie: from the last two
    const double t0 = a.tie(ties[i]), t1 = a.tie(ties[i + 1]);
    out = {ties[i], ties[i + 1], (d - t0) / (t1 - t0), false};
    return true;
}

// What identifies the latitude (or longitude) file of a pair: its numbers but for which of the two.
std::string computed_key(const PlannedFile& file, bool latitude)
{
    std::vector<double> numbers = file.geolocation;
    SwathGeolocation g;
    unpack_swath_geolocation(numbers, g);
    g.latitude = latitude;
    numbers = pack_swath_geolocation(g);
    std::string key(reinterpret_cast<const char*>(numbers.data()), numbers.size() * sizeof(double));
    key += std::to_string(file.dims[0]) + "x" + std::to_string(file.dims[1]) + "|";
    for (const std::string& s : file.sources)
        key += s;
    return key;
}

} // namespace

Outcome write_swath_geolocation(FieldSource& source, const PlannedFile& file, BlockBuffer& buffer,
                                OutputFile& output, std::uint64_t& fill_values, const std::function<void()>& alive)
{
    SwathGeolocation g;
    if (!unpack_swath_geolocation(file.geolocation, g) || file.sources.size() != 2 || file.dims.size() != 2)
        return Outcome::read_failed;
    // The file of the pair computed last time: its values were computed with the other's.
    if (source.computed_key == computed_key(file, g.latitude)) {
        source.computed_key.clear();
        fill_values = source.computed_fills;
        const bool written = write_output(output, 0, source.computed_values.data(), source.computed_values.size());
        std::vector<unsigned char>().swap(source.computed_values);
        alive();
        return written ? Outcome::written : Outcome::write_failed;
    }
    RecordReader lat_record{file.sources[0]}, lon_record{file.sources[1]};
    const PlannedFile lat_field = lat_record.file(), lon_field = lon_record.file();
    // The latitude and the longitude file read the same two fields: once per worker.
    const std::string key = file.sources[0] + file.sources[1];
    std::vector<unsigned char>& lat_values = source.geolocation_latitude;
    std::vector<unsigned char>& lon_values = source.geolocation_longitude;
    if (source.geolocation_key != key) {
        source.geolocation_key.clear();
        if (!read_whole(source, lat_field, buffer, lat_values) || !read_whole(source, lon_field, buffer, lon_values))
            return Outcome::read_failed;
        source.geolocation_key = key;
    }
    alive();
    const int32 type = lat_field.number_type;
    const int32 g1 = g.along.geo_size, g2 = g.across.geo_size;
    if (lat_field.dims != std::vector<int32>{g1, g2} || lon_field.dims != lat_field.dims)
        return Outcome::read_failed;

    // Each tie as a unit vector, and whether it holds a position at all.
    const std::size_t ties = static_cast<std::size_t>(g1) * static_cast<std::size_t>(g2);
    std::vector<Vec> tie(ties);
    std::vector<char> valid(ties);
    for (std::size_t i = 0; i < ties; ++i) {
        const double la = value_at(lat_values, type, i), lo = value_at(lon_values, type, i);
        const bool fill = g.has_fill && (la == g.fill || lo == g.fill);
        valid[i] = !fill && std::isfinite(la) && std::isfinite(lo) && la >= -90 && la <= 90 && lo >= -180 && lo <= 180;
        tie[i] = {std::cos(la * radians) * std::cos(lo * radians), std::cos(la * radians) * std::sin(lo * radians),
                  std::sin(la * radians)};
    }
    std::vector<int32> along_order(static_cast<std::size_t>(g1)), across_order(static_cast<std::size_t>(g2));
    std::iota(along_order.begin(), along_order.end(), 0);
    std::iota(across_order.begin(), across_order.end(), 0);
    std::sort(along_order.begin(), along_order.end(), [&](int32 a, int32 b) { return g.along.tie(a) < g.along.tie(b); });
    std::sort(across_order.begin(), across_order.end(), [&](int32 a, int32 b) { return g.across.tie(a) < g.across.tie(b); });
    std::vector<Weights> across(static_cast<std::size_t>(file.dims[1]));
    std::vector<char> across_ok(across.size());
    for (int32 d2 = 0; d2 < file.dims[1]; ++d2)
        across_ok[static_cast<std::size_t>(d2)] = weights(g.across, across_order, d2, 0, across[static_cast<std::size_t>(d2)]);

    const std::size_t esize = type == DFNT_FLOAT32 ? 4 : 8;
    const double outside = g.has_fill ? g.fill : std::numeric_limits<double>::quiet_NaN();
    std::vector<Vec> row_ties(static_cast<std::size_t>(g2));
    std::vector<char> row_valid(static_cast<std::size_t>(g2));
    std::vector<unsigned char> row(static_cast<std::size_t>(file.dims[1]) * esize), other_row(row.size()), other;
    std::uint64_t other_fills = 0;
    // Kept only while that stays well within a worker's memory.
    const bool keep_other = planned_bytes(file) <= kept_bytes;
    const auto put = [esize](std::vector<unsigned char>& into, std::size_t at, double value) {
        if (esize == 4) {
            const float32 f = static_cast<float32>(value);
            std::memcpy(into.data() + at, &f, esize);
        } else {
            std::memcpy(into.data() + at, &value, esize);
        }
    };
    for (int32 d1 = 0; d1 < file.dims[0]; ++d1) {
        // First along the rows: a vector for every geolocation column at this data row.
        Weights a;
        const bool along_ok = weights(g.along, along_order, d1, g.scan_rows, a);
        for (int32 k2 = 0; k2 < g2; ++k2) {
            const std::size_t i0 = static_cast<std::size_t>(a.k0) * g2 + k2, i1 = static_cast<std::size_t>(a.k1) * g2 + k2;
            const Vec& v0 = tie[i0];
            const Vec& v1 = tie[i1];
            row_ties[k2] = {v0.x + a.w * (v1.x - v0.x), v0.y + a.w * (v1.y - v0.y), v0.z + a.w * (v1.z - v0.z)};
            row_valid[k2] = along_ok && valid[i0] && (a.w == 0 || valid[i1]);
        }
        // Then across: no normalisation in between, atan2 does not need it. Both files' values at once:
        // the other one is kept for the file that follows.
        for (int32 d2 = 0; d2 < file.dims[1]; ++d2) {
            const Weights& c = across[static_cast<std::size_t>(d2)];
            const std::size_t at = static_cast<std::size_t>(d2) * esize;
            double latitude = outside, longitude = outside;
            if (across_ok[static_cast<std::size_t>(d2)] && row_valid[c.k0] && (c.w == 0 || row_valid[c.k1])) {
                if (a.at_tie && c.at_tie) {
                    // At a tie the stored value itself, bit for bit.
                    const std::size_t stored = (static_cast<std::size_t>(a.k0) * g2 + c.k0) * esize;
                    std::memcpy(row.data() + at, (g.latitude ? lat_values : lon_values).data() + stored, esize);
                    std::memcpy(other_row.data() + at, (g.latitude ? lon_values : lat_values).data() + stored, esize);
                    continue;
                }
                const Vec& v0 = row_ties[c.k0];
                const Vec& v1 = row_ties[c.k1];
                const Vec v{v0.x + c.w * (v1.x - v0.x), v0.y + c.w * (v1.y - v0.y), v0.z + c.w * (v1.z - v0.z)};
                latitude = std::atan2(v.z, std::sqrt(v.x * v.x + v.y * v.y)) / radians;
                longitude = std::atan2(v.y, v.x) / radians;
            }
            const double mine = g.latitude ? latitude : longitude, theirs = g.latitude ? longitude : latitude;
            fill_values += mine == outside || std::isnan(mine);
            other_fills += theirs == outside || std::isnan(theirs);
            put(row, at, mine);
            put(other_row, at, theirs);
        }
        if (keep_other)
            other.insert(other.end(), other_row.begin(), other_row.end());
        if (!write_output(output, static_cast<std::uint64_t>(d1) * row.size(), row.data(), row.size()))
            return Outcome::write_failed;
        if (d1 % 64 == 0)
            alive();
    }
    source.computed_key = keep_other ? computed_key(file, !g.latitude) : std::string();
    source.computed_values = std::move(other);
    source.computed_fills = other_fills;
    return Outcome::written;
}
