#include "documents/vrt.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <unordered_map>

#include "core/grid_geolocation.h"
#include "core/output_file.h"
#include "core/output_names.h"
#include "core/swath_dimension_maps.h"
#include "documents/geolocation_files.h"
#include "documents/vrt_text.h"

namespace {

constexpr std::uint64_t max_bands = 65536;


// A written file GDAL can show as a raster: two or more dimensions, a numeric type, some values.
bool gets_vrt(const Entry& e)
{
    const PlannedFile& f = e.file;
    if (!e.is_file || !e.selected || e.outcome != Outcome::written || f.inquiry_failed || f.dims.size() < 2 ||
        f.dims.size() != f.dim_names.size() || gdal_type(f.number_type).empty() || planned_bytes(f) == 0)
        return false;
    for (int32 d : f.dims)
        if (d <= 0)
            return false;
    // Each band is a few hundred bytes of XML: a field of more bands than GDAL handles gets none.
    const RasterLayout layout = raster_layout(f);
    std::uint64_t bands = 1;
    for (std::size_t i = 0; i < f.dims.size(); ++i)
        if (i != layout.rows && i != layout.columns && (bands *= static_cast<std::uint64_t>(f.dims[i])) > max_bands)
            return false;
    return true;
}

bool failed(Outcome outcome)
{
    return outcome != Outcome::written && outcome != Outcome::pending && outcome != Outcome::not_converted;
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
    if (!gets_vrt(e))
        return;
    const PlannedFile& f = e.file;
    const RasterLayout layout = raster_layout(f);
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
    const std::string temporary = path_in(run.options.output_dir, "." + name + ".partial");
    if (write_whole_file(temporary, path, vrt_text(f, layout, rule, where)))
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
        if (gets_vrt(e))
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
