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

// The rule a VRT's scale and offset follow: the run's scale convention.
ScaleConvention vrt_convention(const RunRecord& run)
{
    return run.options.cf_scaling ? ScaleConvention::cf : ScaleConvention::hdf4;
}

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

} // namespace

void write_vrts(RunRecord& run)
{
    if (!run.options.vrt)
        return;
    std::unordered_map<std::string, const Entry*> vrt_of;   // output name -> its entry, for files that get one
    for (const Entry& e : run.entries)
        if (gets_vrt(e))
            vrt_of[e.file.output] = &e;
    std::map<int32, GridReference> grids;   // computed once per grid
    for (Entry& e : run.entries) {
        if (e.is_file && e.selected && failed(e.outcome)) {
            // No file of a failed field is left, so no VRT of an earlier run may stand for it either.
            ::unlink(path_in(run.options.output_dir, vrt_name(e.file.output)).c_str());
            continue;
        }
        if (!vrt_of.count(e.file.output) || vrt_of[e.file.output] != &e)
            continue;
        const PlannedFile& f = e.file;
        const RasterLayout layout = raster_layout(f);
        Placement where;
        GridGeolocation g;
        const bool grid_pixels = (f.kind == FileKind::grid || f.kind == FileKind::geolocation) &&
                                 !is_swath_geolocation(f.geolocation) && unpack_grid_geolocation(f.geolocation, g) &&
                                 g.rows == f.dims[layout.rows] && g.columns == f.dims[layout.columns];
        if (grid_pixels) {
            auto at = grids.find(e.container);
            if (at == grids.end())
                at = grids.emplace(e.container, grid_reference(g)).first;
            where.grid = &at->second;
        } else if (f.kind == FileKind::swath) {
            const GeolocationFiles files = geolocation_files(run, e, layout.rows, layout.columns);
            if (!files.latitude.empty() && vrt_of.count(files.latitude) && vrt_of.count(files.longitude)) {
                where.latitude_vrt = absolute_path(run, vrt_name(files.latitude));
                where.longitude_vrt = absolute_path(run, vrt_name(files.longitude));
            }
        }
        const DisplayRule rule = display_rule(f.attributes.empty() ? "{}" : f.attributes, vrt_convention(run));
        const std::string name = vrt_name(f.output);
        const std::string path = path_in(run.options.output_dir, name);
        const std::string temporary = path_in(run.options.output_dir, "." + name + ".partial");
        if (write_whole_file(temporary, path, vrt_text(f, layout, rule, where))) {
            e.vrt = name;
        } else {
            std::fprintf(run.out, "write VRT %s failed.\n", path.c_str());
            std::fflush(run.out);
            if (run.status == 0)
                run.status = 1;
        }
    }
}
