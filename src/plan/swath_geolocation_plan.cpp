#include "plan/swath_geolocation_plan.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "core/field_report.h"
#include "core/format.h"
#include "core/hdf_libraries.h"
#include "core/swath_dimension_maps.h"
#include "core/wire.h"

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
    if (geo == data)
        return true;
    const std::string name = geo + "/" + data;
    for (std::size_t i = 0; i < maps.regular.size() && i < maps.offsets.size(); ++i)
        if (maps.regular[i] == name) {
            a.kind = AxisMap::regular;
            a.offset = maps.offsets[i];
            a.increment = maps.increments[i];
            return a.increment != 0;
        }
    if (std::find(maps.indexed.begin(), maps.indexed.end(), name) != maps.indexed.end()) {
        a.kind = AxisMap::indexed;
        a.index.assign(static_cast<std::size_t>(std::max(geo_size, 0)), 0);
        return SWidxmapinfo(swath_id, geo.c_str(), data.c_str(), a.index.data()) != FAIL;
    }
    return false;
}

bool inside(const AxisMap& a)
{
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
    for (const PlannedFile* f : {lat, lon})
        if (f->inquiry_failed || f->dims.size() != 2 || f->dim_names.size() != 2 ||
            (f->number_type != DFNT_FLOAT32 && f->number_type != DFNT_FLOAT64))
            return say(f->name + " is not a floating-point field of two dimensions");
    if (lat->dim_names != lon->dim_names || lat->dims != lon->dims || lat->number_type != lon->number_type)
        return say(lat->name + " and " + lon->name + " differ in their dimensions or type");

    SwathGeolocation g;
    g.scan_rows = plan.scan_rows;
    g.has_fill = fill_value(swath_id, *lat, g.fill);
    std::set<std::pair<std::string, std::string>> done;
    for (const PlannedFile& f : files) {
        const std::size_t n = f.dim_names.size();
        if (f.inquiry_failed || n < 2 || f.dims.size() != n ||
            std::find(geo_fields.begin(), geo_fields.end(), f.name) != geo_fields.end())
            continue;
        const std::string& d1 = f.dim_names[n - 2];
        const std::string& d2 = f.dim_names[n - 1];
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
            geo.sources = {record_of(*lat), record_of(*lon)};
            plan.sink.file(geo);
        }
    }
}
