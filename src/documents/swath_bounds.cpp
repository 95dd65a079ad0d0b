/*
 * Finds where each swath's written latitude and longitude lie and writes that as the manifest's
 * JSON array. swath_bounds_json picks one latitude and one longitude entry per swath container,
 * preferring the -g geolocation files over the swath's own fields. It takes their minimum, maximum
 * and longitude bins from the quick-look statistics, and when those are absent read_statistics
 * reads the written file back through gather. spread_from_statistics turns the longitude members
 * into a LongitudeSpread, and longitude_arc turns that into the arc from west to east. warp_srs
 * then picks the warp target from whether that arc crosses the antimeridian.
 */
#include "documents/swath_bounds.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>

#include "core/json.h"
#include "core/number_types.h"
#include "core/output_names.h"
#include "core/swath_dimension_maps.h"
#include "core/json_parts.h"
#include "quicklook/longitudes.h"

namespace {

// Thirty-six bins of 10 degrees cover -180 to 180: bin k starts at -180 + 10k, so bin 0 is -180 to
// -170 and bin 18 is 0 to 10.
constexpr int bin_count = 36;

// Takes the first number of the member; a missing member, or one without numbers, gives false and
// leaves `value` untouched.
bool number_of(const std::map<std::string, AttributeValue>& q, const char* name, double& value)
{
    const auto found = q.find(name);
    if (found == q.end() || found->second.numbers.empty())
        return false;
    value = found->second.numbers.front();
    return true;
}

// The latitudes' lowest and highest and the longitudes' spread, gathered from a file's valid values
// as its quick-look would gather them.
struct Gathered {
    bool any = false;
    double lowest = 0, highest = 0;
    // Holds the display rule that gather uses for both the test and the conversion, for latitudes
    // too, and the bin and east/west fields that read_statistics reports for longitudes.
    Quicklook longitudes;
};

template <typename T>
void gather(Gathered& g, const std::vector<unsigned char>& bytes, bool longitude)
{
    const std::size_t n = bytes.size() / sizeof(T);
    if (longitude)
        gather_longitudes<T>(g.longitudes, bytes.data(), n);
    // Raw values failing the rule's test are skipped, and the rest are converted to physical
    // values before the extremes are taken, so the bounds are in degrees rather than stored
    // counts.
    const ValueTest test = value_test(g.longitudes.rule);
    for (std::size_t k = 0; k < n; ++k) {
        T raw;
        // memcpy reads each value without needing the byte buffer to be aligned for T.
        std::memcpy(&raw, bytes.data() + k * sizeof(T), sizeof(T));
        if (!passes(test, static_cast<double>(raw)))
            continue;
        const double v = physical(g.longitudes.rule, static_cast<double>(raw));
        // The first passing value sets both ends, so the initial zeros never count as a bound.
        g.lowest = g.any ? std::min(g.lowest, v) : v;
        g.highest = g.any ? std::max(g.highest, v) : v;
        g.any = true;
    }
}

// The statistics of the written file of `e`, read back in blocks; false when its type is none a
// latitude or longitude is stored as.
bool read_statistics(const RunRecord& run, const Entry& e, bool longitude, std::map<std::string, AttributeValue>& q)
{
    const PlannedFile& f = e.file;
    Gathered g;
    g.longitudes.rule = display_rule(f);
    // Strips the native and little-endian flags, so that a native float32, for instance, compares
    // equal to DFNT_FLOAT32.
    const int32 type = f.number_type & ~(DFNT_NATIVE | DFNT_LITEND);
    const std::size_t size = static_cast<std::size_t>(number_type_size(f.number_type));
    if (type != DFNT_FLOAT32 && type != DFNT_FLOAT64 && type != DFNT_INT16 && type != DFNT_INT32)
        return false;
    // A file that fails to open leaves `in` false, so the loop never runs, g.any stays false and
    // the function returns false.
    std::ifstream in(path_in(run.options.output_dir, f.output), std::ios::binary);
    // Blocks of 65536 values keep memory bounded however large the file is; for float64 that is
    // 512 KiB.
    std::vector<unsigned char> block(size * 65536);
    while (in) {
        in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
        // A short last read is trimmed to whole values: 10 bytes of int32 become 8. A read of 0
        // bytes gives an empty block, and gather then loops over nothing.
        block.resize(static_cast<std::size_t>(in.gcount()) / size * size);
        switch (type) {
        case DFNT_FLOAT32: gather<float>(g, block, longitude); break;
        case DFNT_FLOAT64: gather<double>(g, block, longitude); break;
        case DFNT_INT16: gather<std::int16_t>(g, block, longitude); break;
        default: gather<std::int32_t>(g, block, longitude); break;
        }
        block.resize(size * 65536);
    }
    if (!g.any)
        return false;
    q["minimum"].numbers = {g.lowest};
    q["maximum"].numbers = {g.highest};
    if (longitude) {
        // Stored as a double in the map; the 36 bits fit exactly in a double, and
        // spread_from_statistics casts them back to the mask.
        q["longitude_bins"].numbers = {static_cast<double>(g.longitudes.longitude_bins)};
        if (g.longitudes.any_east)
            q["east_lowest"].numbers = {g.longitudes.east_lowest};
        if (g.longitudes.any_west)
            q["west_highest"].numbers = {g.longitudes.west_highest};
    }
    return true;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Rounds to 1e-4 degree first, so 12.345678 is written as 12.3457 and not with a 17-digit tail.
std::string degrees(double v) { return json_float(std::round(v * 1e4) / 1e4, 17); }

} // namespace

LongitudeArc longitude_arc(const LongitudeSpread& spread)
{
    LongitudeArc arc{spread.lowest, spread.highest};
    // Without bins the arc stays lowest to highest, with no flag set.
    if (spread.bins == 0)
        return arc;
    // The values lie in the arc the longest run of empty 10-degree bins leaves, around the globe.
    const auto occupied = [&spread](int k) { return (spread.bins >> (((k % bin_count) + bin_count) % bin_count) & 1) != 0; };
    // Every start is tried, and runs wrap from bin 35 to bin 0. Strict > keeps the first start
    // that gives the longest run, which is where that gap begins.
    int gap = 0, gap_start = 0;
    for (int start = 0; start < bin_count; ++start) {
        int run = 0;
        while (run < bin_count && !occupied(start + run))
            ++run;
        if (run > gap)
            gap = run, gap_start = start;
    }
    // Example: with only bins 35 and 0 occupied (170 to 180 and -180 to -170), the gap is bins 1
    // to 34. That gives gap 34 and gap_start 1, so arc_start is 35 and length is 2.
    const int arc_start = (gap_start + gap) % bin_count, length = bin_count - gap;   // in bins
    const auto in_arc = [&](int k) { return ((k - arc_start) % bin_count + bin_count) % bin_count < length; };
    if (gap == 0) {
        arc.west = -180, arc.east = 180, arc.every = true;
    } else if (arc_start + length > bin_count) {
        arc.crosses = true;
        // Bins 17 and 18 straddle the prime meridian. When the arc touches neither, west is the
        // lowest value at or east of 0 (say 172.5) and east the highest west of it (say -171.2).
        if (!in_arc(17) && !in_arc(18) && spread.has_east_lowest && spread.has_west_highest) {
            arc.west = spread.east_lowest, arc.east = spread.west_highest;
        } else {
            // Across both meridians (over a pole): the arc's ends are known to its bins only.
            arc.west = -180 + 10 * arc_start, arc.east = -180 + 10 * ((arc_start + length) % bin_count);
            arc.approximate = true;
        }
    }
    return arc;
}

bool spread_from_statistics(const std::map<std::string, AttributeValue>& statistics, LongitudeSpread& spread)
{
    if (!number_of(statistics, "minimum", spread.lowest) || !number_of(statistics, "maximum", spread.highest))
        return false;
    double bins = 0;
    // Missing bins give 0, which makes longitude_arc fall back to lowest and highest.
    spread.bins = number_of(statistics, "longitude_bins", bins) ? static_cast<std::uint64_t>(bins) : 0;
    spread.has_east_lowest = number_of(statistics, "east_lowest", spread.east_lowest);
    spread.has_west_highest = number_of(statistics, "west_highest", spread.west_highest);
    return true;
}

std::string warp_srs(const LongitudeArc& arc)
{
    // lon_wrap=180 centres longitudes on 180, giving the 0 to 360 range in which a swath across
    // the antimeridian is contiguous.
    return arc.crosses ? "+proj=longlat +datum=WGS84 +lon_wrap=180" : "EPSG:4326";
}

std::string swath_bounds_json(const RunRecord& run)
{
    const std::vector<std::string> containers = json_items("[" + run.containers_json + "]");
    struct Found {
        const Entry *latitude = nullptr, *longitude = nullptr;
        bool from_files = false;
    };
    // found is keyed by container index; order keeps each container's first appearance, so the
    // array follows the entries' order.
    std::map<int32, Found> found;
    std::vector<int32> order;
    for (const Entry& e : run.entries) {
        const PlannedFile& f = e.file;
        if (!e.is_file || !e.selected || e.outcome != Outcome::written || e.container < 0 ||
            static_cast<std::size_t>(e.container) >= containers.size() ||
            json_plain(json_member_text(containers[static_cast<std::size_t>(e.container)], "kind")) != "swath")
            continue;
        const bool file = f.kind == FileKind::geolocation && is_swath_geolocation(f.geolocation);
        const std::string name = lower(f.name);
        // Names match case-insensitively and in full: latitude, lat, longitude or lon.
        const bool latitude = name == "latitude" || name == "lat", longitude = name == "longitude" || name == "lon";
        if ((!file && f.kind != FileKind::swath) || (!latitude && !longitude))
            continue;
        if (!found.count(e.container))
            order.push_back(e.container);
        Found& c = found[e.container];
        if (c.from_files && !file)
            continue;   // the -g files cover the data, the fields only their own points
        if (file && !c.from_files && e.quicklook.empty() && (c.latitude || c.longitude))
            continue;   // without their statistics the fields are read back: the -g files are many times their size
        // Switching to -g files clears both pointers, so a field's latitude is never paired with a
        // -g file's longitude.
        if (file && !c.from_files)
            c = Found{}, c.from_files = true;
        (latitude ? c.latitude : c.longitude) = &e;
    }
    std::string items;
    for (int32 k : order) {
        const Found& c = found[k];
        if (!c.latitude || !c.longitude)
            continue;
        std::map<std::string, AttributeValue> lat = read_attributes(c.latitude->quicklook),
                                              lon = read_attributes(c.longitude->quicklook);
        LongitudeSpread spread;
        double south = 0, north = 0;
        // Quick-look statistics come first. The comma expression clears the map before the file is
        // read back, and the swath is skipped only when both sources fail.
        if (!number_of(lat, "minimum", south) && (lat.clear(), !read_statistics(run, *c.latitude, false, lat)))
            continue;
        if (!spread_from_statistics(lon, spread) && (lon.clear(), !read_statistics(run, *c.longitude, true, lon)))
            continue;
        if (!number_of(lat, "minimum", south) || !number_of(lat, "maximum", north) || !spread_from_statistics(lon, spread))
            continue;
        if (south < -90 || north > 90 || spread.lowest < -180 || spread.highest > 360)
            continue;   // no degrees of latitude or longitude
        const LongitudeArc arc = longitude_arc(spread);
        // The name stays JSON text with its quotes, so it goes into the object unchanged, unlike
        // warp_srs, which is quoted with json_string.
        const std::string swath = json_member_text(containers[static_cast<std::size_t>(k)], "name");
        items += std::string(items.empty() ? "" : ",") + "\n  " +
                 json_object({json_member("swath", swath), json_member("south", degrees(south)),
                              json_member("north", degrees(north)), json_member("west", degrees(arc.west)),
                              json_member("east", degrees(arc.east)),
                              json_member("crosses_antimeridian", arc.crosses ? "true" : "false"),
                              json_member("warp_srs", json_string(warp_srs(arc)))});
    }
    // Items are joined by a comma, a newline and two spaces; without any item the result is "[]".
    return "[" + items + (items.empty() ? "]" : "\n ]");
}
