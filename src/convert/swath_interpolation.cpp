#include "convert/swath_interpolation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <vector>

#include "convert/vector_atan2.h"
#include "convert/vector_lerp.h"
#include "core/hdf_libraries.h"
#include "core/swath_dimension_maps.h"
#include "core/wire.h"

namespace {

constexpr double radians = 3.14159265358979323846 / 180.0;
constexpr std::uint64_t largest_field = 256ull << 20;

struct Vec {
    double x = 0, y = 0, z = 0;
};

// One row of ties (k: its index, -1 for none yet) as unit vectors, and whether each is usable.
struct TieRow {
    int32 k = -1;
    std::uint64_t used = 0;
    std::vector<Vec> v;
    std::vector<char> ok;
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

// `sorted` holds the positions of the ties in `order`, ascending; `ties` is room kept between calls.
bool weights(const AxisMap& a, const std::vector<int32>& order, const std::vector<double>& sorted, int32 d,
             int32 scan_rows, std::vector<int32>& ties, Weights& out)
{
    ties.clear();
    std::size_t from = 0, to = order.size();
    if (scan_rows > 0) {
        // Only ties within a scan of this one can belong to it; the test below decides which do.
        const double scan = static_cast<double>(d / scan_rows) * scan_rows;
        from = static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), scan - scan_rows) - sorted.begin());
        to = static_cast<std::size_t>(std::upper_bound(sorted.begin(), sorted.end(), scan + 2.0 * scan_rows) - sorted.begin());
    }
    for (std::size_t j = from; j < to; ++j) {
        const int32 k = order[j];
        if (scan_rows > 0 && std::floor(sorted[j] / scan_rows) != d / scan_rows)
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

// One row's arctangent arguments and results, kept from row to row.
struct RowMath {
    std::vector<double> lat_y, lat_x, lon_y, lon_x, lat, lon;
    explicit RowMath(std::size_t n) : lat_y(n), lat_x(n, 1), lon_y(n), lon_x(n, 1), lat(n), lon(n) {}
};

// Four at a time, so that the compiler converts them in one instruction.
void narrow_row(const double* from, float32* to, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        to[i] = static_cast<float32>(from[i]);
        to[i + 1] = static_cast<float32>(from[i + 1]);
        to[i + 2] = static_cast<float32>(from[i + 2]);
        to[i + 3] = static_cast<float32>(from[i + 3]);
    }
    for (; i < n; ++i)
        to[i] = static_cast<float32>(from[i]);
}

void put(unsigned char* at, std::size_t esize, double value)
{
    if (esize == 4) {
        const float32 f = static_cast<float32>(value);
        std::memcpy(at, &f, esize);
    } else {
        std::memcpy(at, &value, esize);
    }
}

} // namespace

Outcome write_swath_geolocation(FieldSource& source, const PlannedFile& file, BlockBuffer& buffer,
                                GeolocationTarget& latitude, GeolocationTarget& longitude,
                                const std::function<void()>& alive, const FilePart& rows)
{
    SwathGeolocation g;
    if (!unpack_swath_geolocation(file.geolocation, g) || file.sources.size() != 2 || file.dims.size() != 2)
        return Outcome::read_failed;
    RecordReader lat_record{file.sources[0]}, lon_record{file.sources[1]};
    const PlannedFile lat_field = lat_record.file(), lon_field = lon_record.file();
    std::vector<unsigned char> lat_values, lon_values;
    if (!read_whole(source, lat_field, buffer, lat_values) || !read_whole(source, lon_field, buffer, lon_values))
        return Outcome::read_failed;
    alive();
    const int32 type = lat_field.number_type;
    const int32 g1 = g.along.geo_size, g2 = g.across.geo_size;
    if (lat_field.dims != std::vector<int32>{g1, g2} || lon_field.dims != lat_field.dims)
        return Outcome::read_failed;

    // The ties of a few rows as unit vectors, and whether each holds a position at all: data rows go
    // down the ties, so a few rows kept serve them (one dropped is computed again, alike), and a part
    // of the rows computes only the ties it uses.
    std::array<TieRow, 4> kept;
    std::uint64_t uses = 0;
    const auto tie_row = [&](int32 k1, const TieRow* keep) -> const TieRow& {
        TieRow* oldest = nullptr;
        for (TieRow& r : kept) {
            if (r.k == k1) {
                r.used = ++uses;
                return r;
            }
            if (&r != keep && (!oldest || r.used < oldest->used))
                oldest = &r;
        }
        TieRow& r = *oldest;
        r.k = k1;
        r.used = ++uses;
        r.v.resize(static_cast<std::size_t>(g2));
        r.ok.resize(static_cast<std::size_t>(g2));
        for (std::size_t k2 = 0; k2 < static_cast<std::size_t>(g2); ++k2) {
            const std::size_t i = static_cast<std::size_t>(k1) * g2 + k2;
            const double la = value_at(lat_values, type, i), lo = value_at(lon_values, type, i);
            const bool fill = g.has_fill && (la == g.fill || lo == g.fill);
            r.ok[k2] = !fill && std::isfinite(la) && std::isfinite(lo) && la >= -90 && la <= 90 && lo >= -180 && lo <= 180;
            r.v[k2] = {std::cos(la * radians) * std::cos(lo * radians), std::cos(la * radians) * std::sin(lo * radians),
                       std::sin(la * radians)};
        }
        return r;
    };
    std::vector<int32> along_order(static_cast<std::size_t>(g1)), across_order(static_cast<std::size_t>(g2));
    std::iota(along_order.begin(), along_order.end(), 0);
    std::iota(across_order.begin(), across_order.end(), 0);
    std::sort(along_order.begin(), along_order.end(), [&](int32 a, int32 b) { return g.along.tie(a) < g.along.tie(b); });
    std::sort(across_order.begin(), across_order.end(), [&](int32 a, int32 b) { return g.across.tie(a) < g.across.tie(b); });
    std::vector<double> along_sorted, across_sorted;
    for (int32 k : along_order)
        along_sorted.push_back(g.along.tie(k));
    for (int32 k : across_order)
        across_sorted.push_back(g.across.tie(k));
    std::vector<int32> room;
    // Across, the same for every row: the two ties of each column, the weight, whether it is usable.
    const std::size_t width = static_cast<std::size_t>(file.dims[1]);
    std::vector<std::int64_t> c0(width), c1(width);
    std::vector<double> cw(width);
    std::vector<char> c_ok(width), c_tie(width);
    bool all_across_ok = true;
    for (std::size_t d2 = 0; d2 < width; ++d2) {
        Weights c;
        c_ok[d2] = weights(g.across, across_order, across_sorted, static_cast<int32>(d2), 0, room, c);
        c0[d2] = c.k0;
        c1[d2] = c.k1;
        cw[d2] = c.w;
        c_tie[d2] = c.at_tie;
        all_across_ok = all_across_ok && c_ok[d2];
    }

    const std::size_t esize = type == DFNT_FLOAT32 ? 4 : 8;
    const double outside = g.has_fill ? g.fill : std::numeric_limits<double>::quiet_NaN();
    // Floats from the vector unit, within 1 ulp of the C library's; doubles from the library itself.
    const Atan2Loop atan2_all = esize == 4 ? fastest_atan2_loop() : atan2_loop(VectorUnit::plain);
    std::vector<double> rx(static_cast<std::size_t>(g2)), ry(rx.size()), rz(rx.size());
    std::vector<char> row_valid(static_cast<std::size_t>(g2));
    // Per pixel of the row: 0 outside, 1 at a tie, 2 interpolated.
    std::vector<char> state(width);
    RowMath math(width);
    const AcrossLoop across = across_loop(true);
    const auto wanted = [](const GeolocationTarget& t) { return t.output && !t.write_failed; };
    const int32 first_row = rows.dim == 0 ? std::clamp(rows.first, 0, file.dims[0]) : 0;
    const int32 end_row = rows.dim == 0 ? std::clamp(rows.first + rows.count, first_row, file.dims[0]) : file.dims[0];
    // Rows are computed in place in a block of them, written at once.
    const std::size_t row_bytes = width * esize;
    // (Small enough to stay in the cache, large enough to be written without gathering.)
    const int32 block_rows =
        static_cast<int32>(std::clamp<std::size_t>(((64u << 10) + row_bytes - 1) / std::max<std::size_t>(row_bytes, 1), 1, 4096));
    std::array<std::vector<double>, 2> wide_block;     // doubles: the angles themselves
    std::array<std::vector<float32>, 2> narrow_block;  // floats
    for (int pass = 0; pass < 2; ++pass) {
        if (!wanted(pass == 0 ? latitude : longitude))
            continue;
        if (esize == 4)
            narrow_block[pass].resize(static_cast<std::size_t>(block_rows) * width);
        else
            wide_block[pass].resize(static_cast<std::size_t>(block_rows) * width);
    }
    const auto block_row = [&](int pass, int32 in_block) {
        const std::size_t at = static_cast<std::size_t>(in_block) * width;
        return esize == 4 ? reinterpret_cast<unsigned char*>(narrow_block[pass].data() + at)
                          : reinterpret_cast<unsigned char*>(wide_block[pass].data() + at);
    };
    int32 block_first = first_row;
    const auto write_block = [&](int32 end) {
        for (int pass = 0; pass < 2 && end > block_first; ++pass) {
            GeolocationTarget& target = pass == 0 ? latitude : longitude;
            if (wanted(target) && !write_output(*target.output, static_cast<std::uint64_t>(block_first) * row_bytes,
                                                block_row(pass, 0), static_cast<std::size_t>(end - block_first) * row_bytes))
                target.write_failed = true;
        }
        block_first = end;
    };
    for (int32 d1 = first_row; d1 < end_row; ++d1) {
        if (d1 - block_first == block_rows)
            write_block(d1);
        if (!wanted(latitude) && !wanted(longitude))
            break;
        // First along the rows: a vector for every geolocation column at this data row.
        Weights a;
        const bool along_ok = weights(g.along, along_order, along_sorted, d1, g.scan_rows, room, a);
        const TieRow& t0 = tie_row(a.k0, nullptr);
        const TieRow& t1 = tie_row(a.k1, &t0);
        bool row_all_valid = true;
        for (std::size_t k2 = 0; k2 < static_cast<std::size_t>(g2); ++k2) {
            const Vec& v0 = t0.v[k2];
            const Vec& v1 = t1.v[k2];
            rx[k2] = v0.x + a.w * (v1.x - v0.x);
            ry[k2] = v0.y + a.w * (v1.y - v0.y);
            rz[k2] = v0.z + a.w * (v1.z - v0.z);
            row_valid[k2] = along_ok && t0.ok[k2] && (a.w == 0 || t1.ok[k2]);
            row_all_valid = row_all_valid && row_valid[k2];
        }
        // Then across, every pixel alike (whether its value is used is decided apart): no
        // normalisation in between, atan2 does not need it.
        across({rx.data(), ry.data(), rz.data(), c0.data(), c1.data(), cw.data(), math.lat_y.data(), math.lat_x.data(),
                math.lon_y.data(), math.lon_x.data()},
               width);
        // Most rows: every pixel interpolated, no state to keep.
        const bool all_interpolated = row_all_valid && all_across_ok && !a.at_tie;
        std::uint64_t outside_pixels = 0;
        for (std::size_t d2 = 0; !all_interpolated && d2 < width; ++d2) {
            const bool usable = c_ok[d2] && row_valid[static_cast<std::size_t>(c0[d2])] &&
                                (cw[d2] == 0 || row_valid[static_cast<std::size_t>(c1[d2])]);
            state[d2] = !usable ? 0 : a.at_tie && c_tie[d2] ? 1 : 2;
            outside_pixels += !usable;
        }
        for (int pass = 0; pass < 2; ++pass) {
            GeolocationTarget& target = pass == 0 ? latitude : longitude;
            if (!wanted(target))
                continue;
            unsigned char* row = block_row(pass, d1 - block_first);
            double* angle = esize == 8 ? reinterpret_cast<double*>(row) : (pass == 0 ? math.lat : math.lon).data();
            atan2_all(pass == 0 ? math.lat_y.data() : math.lon_y.data(), pass == 0 ? math.lat_x.data() : math.lon_x.data(),
                      pass == 0, radians, angle, width);
            // An interpolated value is never NaN (its ties are finite) but may equal the fill value.
            std::uint64_t fills = outside_pixels;
            if (g.has_fill && std::fabs(outside) <= 181)   // an angle in degrees, within [-180, 180]
                for (std::size_t d2 = 0; d2 < width; ++d2)
                    fills += (all_interpolated || state[d2] == 2) && angle[d2] == outside;
            target.fill_values += fills;
            if (esize == 4)
                narrow_row(angle, reinterpret_cast<float32*>(row), width);
            // Outside pixels get the fill value; at a tie the stored value itself, bit for bit.
            const std::vector<unsigned char>& stored = pass == 0 ? lat_values : lon_values;
            for (std::size_t d2 = 0; !all_interpolated && d2 < width; ++d2) {
                if (state[d2] == 0)
                    put(row + d2 * esize, esize, outside);
                else if (state[d2] == 1)
                    std::memcpy(row + d2 * esize,
                                stored.data() + (static_cast<std::size_t>(a.k0) * g2 + static_cast<std::size_t>(c0[d2])) * esize,
                                esize);
            }
        }
        if (d1 % 64 == 0)
            alive();
    }
    write_block(end_row);
    return Outcome::written;
}
