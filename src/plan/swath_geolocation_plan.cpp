/*
 * Plans a swath's expanded geolocation: for each distinct pair of trailing data dimensions, a
 * Latitude file and a Longitude file derived from the swath's two-dimensional latitude and
 * longitude fields through its dimension maps. plan_swath_geolocation checks both fields, builds
 * the two AxisMap values with axis_map and checks them with inside. It then adds scan rows from
 * scan_rows_for and sends two PlannedFiles carrying the packed SwathGeolocation and both source
 * records. The instrument facts are cached in the Plan, so they are read at most once.
 */
#include "plan/swath_geolocation_plan.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "core/field_report.h"
#include "core/odl.h"
#include "core/format.h"
#include "core/number_types.h"
#include "core/hdf_libraries.h"
#include "core/swath_dimension_maps.h"
#include "core/wire.h"
#include "plan/granule.h"
#include "plan/metadata_texts.h"

namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const PlannedFile* geo_field(const std::vector<PlannedFile>& files, const std::vector<std::string>& geo_fields,
                             const std::string& wanted)
{
    // Names are compared in lower case, so wanted must be given in lower case; the field must also
    // be listed among the geolocation fields.
    for (const PlannedFile& f : files)
        if (lower(f.name) == wanted && std::find(geo_fields.begin(), geo_fields.end(), f.name) != geo_fields.end())
            return &f;
    return nullptr;
}

// How data dimension `data` lies along geolocation dimension `geo`; false when it does not map.
bool axis_map(int32 swath_id, const DimensionMaps& maps, const std::string& geo, const std::string& data,
              int32 data_size, int32 geo_size, AxisMap& a)
{
    a = AxisMap{};
    a.data_size = data_size;
    a.geo_size = geo_size;
    // A data dimension that is the geolocation dimension itself needs no map, so its kind stays at
    // its default.
    if (geo == data)
        return true;
    const std::string name = geo + "/" + data;
    // Regular maps are named "geo/data", as mapping_report collects them; the bound on offsets
    // guards against lists of unequal length.
    for (std::size_t i = 0; i < maps.regular.size() && i < maps.offsets.size(); ++i)
        if (maps.regular[i] == name) {
            a.kind = AxisMap::regular;
            a.offset = maps.offsets[i];
            a.increment = maps.increments[i];
            // A zero increment gives no usable mapping, so the pair is treated as unmapped.
            return a.increment != 0;
        }
    if (std::find(maps.indexed.begin(), maps.indexed.end(), name) != maps.indexed.end()) {
        a.kind = AxisMap::indexed;
        // The index array gets one entry per geolocation element, with a negative size clamped to
        // zero.
        a.index.assign(static_cast<std::size_t>(std::max(geo_size, 0)), 0);
        return SWidxmapinfo(swath_id, geo.c_str(), data.c_str(), a.index.data()) != FAIL;
    }
    return false;
}

bool inside(const AxisMap& a)
{
    // Every tie point must lie within the data dimension, from 0 to data_size - 1; for data_size
    // 10, a tie of 10 fails.
    for (int32 k = 0; k < a.geo_size; ++k)
        if (a.tie(k) < 0 || a.tie(k) > a.data_size - 1)
            return false;
    return a.geo_size > 0;
}

// The geolocation fields' fill value, read as their number type.
bool fill_value(int32 swath_id, const PlannedFile& field, double& fill)
{
    unsigned char value[8] = {};
    if (SWgetfillvalue(swath_id, field.name.c_str(), value) == FAIL)
        return false;
    if (field.number_type == DFNT_FLOAT32) {
        float32 f;
        std::memcpy(&f, value, sizeof f);
        fill = f;
    } else {
        std::memcpy(&fill, value, sizeof fill);
    }
    return true;
}

// The file's Number_of_Instrument_Scans, whatever integer type stores it; -1 when it has none.
int32 instrument_scans(int32 sd_id)
{
    const int32 at = SDfindattr(sd_id, "Number_of_Instrument_Scans");
    char name[H4_MAX_NC_NAME + 1] = {};
    int32 type = 0, count = 0;
    if (at == FAIL || SDattrinfo(sd_id, at, name, &type, &count) == FAIL || count != 1)
        return -1;
    unsigned char value[8] = {};
    // The type's size must fit the eight-byte buffer before the attribute is read.
    if (number_type_size(type) == 0 || number_type_size(type) > sizeof value || SDreadattr(sd_id, at, value) == FAIL)
        return -1;
    long long n = -1;
    switch (type) {
    case DFNT_INT8: n = static_cast<int8>(value[0]); break;
    case DFNT_UINT8: case DFNT_UCHAR8: n = value[0]; break;
    case DFNT_INT16: { int16 v; std::memcpy(&v, value, sizeof v); n = v; break; }
    case DFNT_UINT16: { uint16 v; std::memcpy(&v, value, sizeof v); n = v; break; }
    case DFNT_INT32: { int32 v; std::memcpy(&v, value, sizeof v); n = v; break; }
    case DFNT_UINT32: { uint32 v; std::memcpy(&v, value, sizeof v); n = v; break; }
    default: break;
    }
    // Zero, negative values and values above the int32 maximum all give -1.
    return n > 0 && n <= 2147483647 ? static_cast<int32>(n) : -1;
}

// What the file tells of its instrument, once: a MODIS ShortName and the count of scans.
void look_up_instrument(Plan& plan)
{
    // instrument_known is set before anything is read, so a file that lacks these facts is not
    // inquired again.
    if (plan.instrument_known)
        return;
    plan.instrument_known = true;
    if (plan.eos_sd_id == -1)
        return;
    plan.instrument_scans = instrument_scans(plan.eos_sd_id);
    const OdlParse core = parse_odl(joined_attribute_text(plan.eos_sd_id, "CoreMetadata"));
    const OdlValue* name = core.ok ? ecs_value(core.tree, "SHORTNAME") : nullptr;
    // modis_product needs CoreMetadata to parse and its SHORTNAME to be a string that
    // is_modis_short_name accepts.
    plan.modis_product = name && name->kind == OdlValue::Kind::string && is_modis_short_name(name->text);
}

// The rows per scan of data dimension `dimension` (`rows` long): the command line's, else the file's.
ScanRows scan_rows_for(Plan& plan, const std::string& dimension, int32 rows)
{
    // With scan_rows 10 the result is 10 rows taken from the option; with 0 the scan spans the
    // whole dimension; only -1 consults the file through known_scan_rows.
    ScanRows s;
    s.data_rows = rows;
    if (plan.scan_rows > 0)
        s.rows = plan.scan_rows, s.from = ScanRowsFrom::option;
    else if (plan.scan_rows == 0)
        s.from = ScanRowsFrom::across;
    if (plan.scan_rows >= 0)
        return s;
    look_up_instrument(plan);
    return known_scan_rows(dimension, rows, plan.modis_product, plan.instrument_scans);
}

std::string record_of(const PlannedFile& f)
{
    RecordWriter w;
    w.file(f);
    return w.bytes;
}

} // namespace

void plan_swath_geolocation(Plan& plan, int32 swath_id, int32 index, const std::string& swath,
                            const std::vector<PlannedFile>& files, const std::vector<std::string>& geo_fields,
                            const DimensionMaps& maps)
{
    const PlannedFile* lat = geo_field(files, geo_fields, "latitude");
    const PlannedFile* lon = geo_field(files, geo_fields, "longitude");
    if (!lat || !lon)
        return;   // nothing to expand: no error
    const auto say = [&](const std::string& why) {
        plan.sink.text(index, true, format("No geolocation for swath \"%s\": %s.\n", swath.c_str(), why.c_str()));
    };
    // Both fields must have been inquired, must be float32 or float64, and must have exactly two
    // dimensions.
    for (const PlannedFile* f : {lat, lon})
        if (f->inquiry_failed || f->dims.size() != 2 || f->dim_names.size() != 2 ||
            (f->number_type != DFNT_FLOAT32 && f->number_type != DFNT_FLOAT64))
            return say(f->name + " is not a floating-point field of two dimensions");
    if (lat->dim_names != lon->dim_names || lat->dims != lon->dims || lat->number_type != lon->number_type)
        return say(lat->name + " and " + lon->name + " differ in their dimensions or type");

    SwathGeolocation g;
    // The fill value is read from the latitude field only; has_fill records whether one was found.
    g.has_fill = fill_value(swath_id, *lat, g.fill);
    std::set<std::pair<std::string, std::string>> done;
    for (const PlannedFile& f : files) {
        const std::size_t n = f.dim_names.size();
        // Geolocation fields, and fields with fewer than two dimensions, have no pair to expand.
        if (f.inquiry_failed || n < 2 || f.dims.size() != n ||
            std::find(geo_fields.begin(), geo_fields.end(), f.name) != geo_fields.end())
            continue;
        // The last two dimensions are matched against the first and second dimension of latitude.
        const std::string& d1 = f.dim_names[n - 2];
        const std::string& d2 = f.dim_names[n - 1];
        // done limits each pair of dimension names to one set of files, however many fields share
        // it.
        if (!done.insert({d1, d2}).second)
            continue;
        if (!axis_map(swath_id, maps, lat->dim_names[0], d1, f.dims[n - 2], lat->dims[0], g.along) ||
            !axis_map(swath_id, maps, lat->dim_names[1], d2, f.dims[n - 1], lat->dims[1], g.across))
            continue;   // not both mapped: such a field has no geolocation
        if (g.along.kind == AxisMap::same && g.across.kind == AxisMap::same)
            continue;   // the geolocation fields themselves are its geolocation
        if (!inside(g.along) || !inside(g.across)) {
            say("a dimension map points outside " + d1 + " or " + d2);
            continue;
        }
        const ScanRows scans = scan_rows_for(plan, d1, f.dims[n - 2]);
        g.scan_rows = scans.rows;
        g.scan_rows_from = scans.from;
        g.instrument_scans = scans.instrument_scans;
        // One file each for latitude and longitude; they differ only in name, output and the
        // latitude flag.
        for (bool latitude : {true, false}) {
            g.latitude = latitude;
            PlannedFile geo;
            geo.kind = FileKind::geolocation;
            geo.container_index = index;
            geo.container = swath;
            geo.name = latitude ? "Latitude" : "Longitude";
            geo.output = unique_output_name(
                plan.used, output_file_name("GEO_SWATH_" + swath + "_" + d1 + "_" + d2 + "_" + geo.name));
            geo.number_type = lat->number_type;
            geo.dims = {f.dims[n - 2], f.dims[n - 1]};
            geo.dim_names = {d1, d2};
            geo.report_sizes = geo.dims;
            geo.report = format_field_report(geo.number_type, geo.output, geo.dim_names, geo.dims);
            geo.geolocation = pack_swath_geolocation(g);
            // Both source records go with each file, so it can be computed from the fields as they
            // were planned.
            geo.sources = {record_of(*lat), record_of(*lon)};
            plan.sink.file(geo);
        }
    }
}
