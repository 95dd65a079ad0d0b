#include "documents/vrt.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <unordered_map>

#include "core/grid_geolocation.h"
#include "core/output_file.h"
#include "core/output_names.h"
#include "core/swath_dimension_maps.h"
#include "documents/geolocation_files.h"
#include "core/json_parts.h"
#include "documents/vrt_text.h"

namespace {

constexpr std::uint64_t max_bands = 65536;


std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A swath field's dimensions that its swath's latitude and longitude fields span, or that a dimension
// map ties to theirs; none for other files, or a swath without two-dimensional geolocation.
GeolocatedNames geolocated_names(const RunRecord& run, const Entry& e)
{
    if (e.file.kind != FileKind::swath)
        return {};
    GeolocatedNames names;
    for (const Entry& g : run.entries) {
        const PlannedFile& f = g.file;
        const std::string name = lower(f.name);
        if (g.is_file && g.container == e.container && f.kind == FileKind::swath && f.dim_names.size() == 2 &&
            (name == "latitude" || name == "longitude")) {
            names.rows = {f.dim_names[0]};
            names.columns = {f.dim_names[1]};
            break;
        }
    }
    const std::vector<std::string> containers = json_items("[" + run.containers_json + "]");
    if (names.rows.empty() || e.container < 0 || static_cast<std::size_t>(e.container) >= containers.size())
        return names;
    const std::string& swath = containers[static_cast<std::size_t>(e.container)];
    for (const char* maps : {"dimension_maps", "indexed_maps"})
        for (const std::string& map : json_items(json_member_text(swath, maps))) {
            const std::string geo = json_plain(json_member_text(map, "geo")), data = json_plain(json_member_text(map, "data"));
            if (geo == names.rows.front())
                names.rows.push_back(data);
            else if (geo == names.columns.front())
                names.columns.push_back(data);
        }
    return names;
}

RasterLayout layout_of(const RunRecord& run, const Entry& e) { return raster_layout(e.file, geolocated_names(run, e)); }

// --virtual: the input file's bytes of a field referenced in place, raw where one uncompressed block
// holds them, else through GDAL's reader of the data set; false when neither reads them as laid out.
bool input_source(const RunRecord& run, const Entry& e, const RasterLayout& layout, BandSource& source)
{
    const InPlace& place = e.file.in_place;
    std::error_code ignored;
    source.input = std::filesystem::absolute(run.options.input, ignored).lexically_normal().string();
    if (!place.zlib && place.chunks.empty() && place.blocks.size() == 2 && !place.dtype.empty()) {
        source.offset = static_cast<std::uint64_t>(place.blocks[0]);
        source.big_endian = place.dtype[0] == '>';
        return true;
    }
    source.data_set = e.file.sds_index;
    return source.data_set >= 0 && sds_reader_agrees(e.file.dims, layout);
}

// A written (or referenced) file GDAL can show as a raster: two or more dimensions, a numeric type, some values.
bool gets_vrt(const RunRecord& run, const Entry& e)
{
    const PlannedFile& f = e.file;
    const bool has_values = e.outcome == Outcome::written || e.outcome == Outcome::referenced;
    if (!e.is_file || !e.selected || !has_values || f.inquiry_failed || f.dims.size() < 2 ||
        f.dims.size() != f.dim_names.size() || gdal_type(f.number_type).empty() || planned_bytes(f) == 0)
        return false;
    for (int32 d : f.dims)
        if (d <= 0)
            return false;
    // Each band is a few hundred bytes of XML: a field of more bands than GDAL handles gets none.
    const RasterLayout layout = layout_of(run, e);
    std::uint64_t bands = 1;
    for (std::size_t i = 0; i < f.dims.size(); ++i)
        if (i != layout.rows && i != layout.columns && (bands *= static_cast<std::uint64_t>(f.dims[i])) > max_bands)
            return false;
    BandSource source;
    return e.outcome != Outcome::referenced || input_source(run, e, layout, source);
}

bool failed(Outcome outcome)
{
    return outcome != Outcome::written && outcome != Outcome::referenced && outcome != Outcome::pending &&
           outcome != Outcome::not_converted;
}

// The absolute path of a file in the output directory: GDAL resolves a GEOLOCATION dataset against the
// directory it runs in, not the VRT's.
std::string absolute_path(const RunRecord& run, const std::string& name)
{
    std::error_code ignored;
    std::filesystem::path directory = std::filesystem::absolute(run.options.output_dir, ignored);
    return (directory.lexically_normal() / name).string();
}

// Writes (or removes) the VRT of one entry whose outcome is known; `written` finds the written files
// among which a swath field's latitude and longitude are (null: not yet known).
void settle(RunRecord& run, Entry& e, const std::unordered_map<std::string, const Entry*>* written)
{
    e.vrt_settled = true;
    if (e.is_file && e.selected && failed(e.outcome)) {
        // No file of a failed field is left, so no VRT of an earlier run may stand for it either.
        ::unlink(path_in(run.options.output_dir, vrt_name(e.file.output)).c_str());
        return;
    }
    if (!gets_vrt(run, e)) {
        if (e.is_file && e.selected && e.outcome == Outcome::referenced)
            ::unlink(path_in(run.options.output_dir, vrt_name(e.file.output)).c_str());   // none of an earlier run
        return;
    }
    const PlannedFile& f = e.file;
    const RasterLayout layout = layout_of(run, e);
    Placement where;
    GridGeolocation g;
    const bool grid_pixels = (f.kind == FileKind::grid || f.kind == FileKind::geolocation) &&
                             !is_swath_geolocation(f.geolocation) && unpack_grid_geolocation(f.geolocation, g) &&
                             g.rows == f.dims[layout.rows] && g.columns == f.dims[layout.columns];
    if (grid_pixels) {
        auto at = run.grid_references.find(e.container);
        if (at == run.grid_references.end())
            at = run.grid_references.emplace(e.container, grid_reference(g)).first;
        where.grid = &at->second;
    } else if (f.kind == FileKind::swath && written) {
        const GeolocationFiles files = geolocation_files(run, e, layout.rows, layout.columns);
        if (!files.latitude.empty() && written->count(files.latitude) && written->count(files.longitude)) {
            where.latitude_vrt = absolute_path(run, vrt_name(files.latitude));
            where.longitude_vrt = absolute_path(run, vrt_name(files.longitude));
        }
    }
    const DisplayRule rule = display_rule(f);
    const std::string name = vrt_name(f.output);
    const std::string path = path_in(run.options.output_dir, name);
    BandSource source;
    if (e.outcome == Outcome::referenced)
        input_source(run, e, layout, source);
    const std::string temporary = path_in(run.options.output_dir, "." + name + ".partial");
    if (write_whole_file(temporary, path, vrt_text(f, layout, rule, where, source)))
        e.vrt = name;
    else
        run.vrt_failures.push_back(path);
}

} // namespace

void write_printed_vrts(RunRecord& run)
{
    if (!run.options.vrt)
        return;
    // A swath field's geolocation files come after it in the plan: with -g its VRT waits for the end.
    for (; run.vrts_settled < run.printed && run.vrts_settled < run.entries.size(); ++run.vrts_settled) {
        Entry& e = run.entries[run.vrts_settled];
        if (!(run.options.geolocation && e.file.kind == FileKind::swath))
            settle(run, e, nullptr);
    }
}

void write_vrts(RunRecord& run)
{
    if (!run.options.vrt)
        return;
    std::unordered_map<std::string, const Entry*> written;
    for (const Entry& e : run.entries)
        if (gets_vrt(run, e))
            written[e.file.output] = &e;
    // Only printed entries: a run that stopped removes the files of the others.
    for (std::size_t i = 0; i < run.printed && i < run.entries.size(); ++i)
        if (!run.entries[i].vrt_settled)
            settle(run, run.entries[i], &written);
    for (const std::string& path : run.vrt_failures) {
        std::fprintf(run.out, "write VRT %s failed.\n", path.c_str());
        if (run.status == 0)
            run.status = 1;
    }
    std::fflush(run.out);
}
