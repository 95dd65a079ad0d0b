/*
 * Builds the run's manifest as JSON text and passes it to write_document. manifest_json walks
 * run.entries, and for each selected file entry file_json first sets out the fixed members (name,
 * type, shape, bytes, attributes, physical scaling, status). It then appends kind-specific extras
 * from geolocation_members, object_members or geolocation_link, followed by optional quicklook and
 * vrt paths. Paths to output files are written relative to the manifest through manifest_path. The
 * top level adds the run's input, exit status, globals and containers; swath bounds, reference and
 * netCDF links appear only when present, and members queued in run.manifest_members come last.
 */
#include "documents/manifest.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/attribute_values.h"
#include "core/display_rule.h"
#include "core/grid_geolocation.h"
#include "core/json.h"
#include "core/number_types.h"
#include "core/output_file.h"
#include "core/output_names.h"
#include "core/relative_paths.h"
#include "core/swath_dimension_maps.h"
#include "core/wire.h"
#include "documents/document_file.h"
#include "documents/geolocation_files.h"
#include "documents/swath_bounds.h"

namespace {

// Pending, not_converted and any value the switch does not name all fall through to "not
// converted".
const char* status_name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::written: return "written";
    case Outcome::read_failed: return "read failed";
    case Outcome::write_failed: return "write failed";
    case Outcome::crashed: return "crashed";
    case Outcome::open_failed: return "open failed";
    case Outcome::no_memory: return "no memory";
    case Outcome::referenced: return "referenced in place";
    case Outcome::pending:
    case Outcome::not_converted: break;
    }
    return "not converted";
}

// Trailing newlines are stripped first, so text made only of newlines becomes JSON null rather
// than an empty string; "stopped\n\n" becomes the quoted "stopped".
std::string text_or_null(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.empty() ? "null" : json_string(text);
}

// Joins the values as a JSON array with no spaces: {3, 4} gives "[3,4]", and an empty vector gives
// "[]".
std::string ints(const std::vector<int32>& values)
{
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + std::to_string(values[i]);
    return text + "]";
}

// Returns the kind already quoted as a JSON string, so callers pass it straight to json_member;
// sds and any unnamed kind give "sds".
const char* kind_name(FileKind kind)
{
    switch (kind) {
    case FileKind::swath: return "\"swath\"";
    case FileKind::grid: return "\"grid\"";
    case FileKind::geolocation: return "\"geolocation\"";
    case FileKind::image: return "\"image\"";
    case FileKind::palette: return "\"palette\"";
    case FileKind::vdata: return "\"vdata\"";
    case FileKind::point: return "\"point\"";
    case FileKind::sds: break;
    }
    return "\"sds\"";
}

// The latitude and longitude files of the field's last two dimensions, as the manifest links them.
std::string geolocation_link(const RunRecord& run, const Entry& e)
{
    const GeolocationFiles files = geolocation_files(run, e);
    // An empty latitude name means no geolocation pair was found, and the caller then leaves the
    // member out rather than writing null.
    if (files.latitude.empty())
        return {};
    return json_object({json_member("latitude", json_string(files.latitude)), json_member("longitude", json_string(files.longitude))});
}

// How a geolocation file was computed.
std::vector<std::string> geolocation_members(const Entry& e)
{
    const PlannedFile& f = e.file;
    // The fill count only means something once the file was written; for every other outcome it is
    // null.
    const std::string nan_values = e.outcome == Outcome::written ? std::to_string(e.nan_values) : "null";
    // Swath geolocation names the output files of its source records as computed_from, and
    // scan_rows_from is taken from the first dimension's name, or from "" when there are none.
    if (is_swath_geolocation(f.geolocation)) {
        std::vector<std::string> from;
        for (const std::string& record : f.sources) {
            RecordReader reader{record};
            from.push_back(json_string(reader.file().output));
        }
        SwathGeolocation g;
        unpack_swath_geolocation(f.geolocation, g);
        // A non-positive scan_rows is written as null, not as 0.
        return {json_member("method", "\"dimension map\""), json_member("computed_from", "[" + (from.empty() ? "" : from[0] + "," + from[1]) + "]"),
                json_member("scan_rows", g.scan_rows > 0 ? std::to_string(g.scan_rows) : "null"),
                json_member("scan_rows_from", json_string(scan_rows_reason(g.scans(), f.dim_names.empty() ? "" : f.dim_names[0]))),
                json_member("fill_values", nan_values)};
    }
    // Every other geolocation file is read as a grid's inverse projection from its container.
    // Registration is "corner" only for corner_registration and "center" for any other value, and
    // note is null unless missing_inverse_note gives text.
    GridGeolocation grid;
    unpack_grid_geolocation(f.geolocation, grid);
    const std::string note = missing_inverse_note(grid.projection);
    return {json_member("method", "\"inverse projection\""), json_member("computed_from", json_string(f.container)),
            json_member("registration", grid.registration == corner_registration ? "\"corner\"" : "\"center\""),
            json_member("nan_values", nan_values), json_member("note", note.empty() ? "null" : json_string(note))};
}

// Where an image, a palette, a table's field or a point level's field comes from.
std::vector<std::string> object_members(const PlannedFile& f)
{
    // The single sds_index field holds an image index, a vdata reference or a level index
    // depending on the kind; other kinds add nothing.
    const std::string index = std::to_string(f.sds_index);
    switch (f.kind) {
    case FileKind::palette: return {json_member("image_index", index)};
    case FileKind::image: {
        // Interlace 1 is named line, 2 component, and every other value pixel.
        const char* interlace = f.interlace == 1 ? "\"line\"" : f.interlace == 2 ? "\"component\"" : "\"pixel\"";
        return {json_member("image_index", index), json_member("stored_interlace", interlace)};
    }
    case FileKind::vdata: return {json_member("vdata_ref", index)};
    case FileKind::point: return {json_member("level", json_string(f.level)), json_member("level_index", index)};
    default: return {};
    }
}

// How the file's stored values become physical ones, in the linear form GDAL and CF use.
std::string physical_json(const PlannedFile& f)
{
    // With no scaling source, or after a failed inquiry, the whole physical member is null.
    if (f.scale_source.empty() || f.inquiry_failed)
        return "null";
    const DisplayRule rule = display_rule(f);
    double scale = 1, offset = 0;
    // Scale and offset start at 1 and 0, so they stay an identity if linear_form leaves them
    // unchanged.
    linear_form(rule, scale, offset);
    std::vector<std::string> no_data;
    // no_data lists the fill first and the missing value second, each with 17 significant digits
    // so that doubles read back exactly; with neither it is "[]".
    if (rule.has_fill)
        no_data.push_back(json_float(rule.fill, 17));
    if (rule.has_missing)
        no_data.push_back(json_float(rule.missing, 17));
    std::string list = "[";
    for (std::size_t i = 0; i < no_data.size(); ++i)
        list += (i ? "," : "") + no_data[i];
    return json_object({json_member("rule", json_string(convention_name(f.scale_rule))), json_member("scale", json_float(scale, 17)),
                        json_member("offset", json_float(offset, 17)), json_member("source", json_string(f.scale_source)),
                        json_member("no_data", list + "]"),
                        json_member("valid_min", rule.has_range ? json_float(rule.valid_min, 17) : "null"),
                        json_member("valid_max", rule.has_range ? json_float(rule.valid_max, 17) : "null")});
}

// An output file's path as the manifest gives it: relative to the manifest's own directory.
std::string manifest_path(const RunRecord& run, const std::string& name)
{
    // Joins the output directory and the name, then expresses that path from the manifest's own
    // location.
    return path_from_document(run.options.manifest, path_in(run.options.output_dir, name));
}

std::string file_json(const RunRecord& run, const Entry& e)
{
    const PlannedFile& f = e.file;
    const bool known = !f.inquiry_failed;
    const std::string dtype = number_type_dtype(f.number_type);
    // --no-dat: its .dat file went once its values were in the netCDF file.
    const auto variable = run.netcdf_variables.find(static_cast<std::size_t>(&e - run.entries.data()));
    // Only a written entry with a netCDF variable under --no-dat is reported as living in the
    // netCDF file.
    const bool moved = run.options.no_dat && variable != run.netcdf_variables.end() && e.outcome == Outcome::written;
    std::vector<std::string> extra;
    // Geolocation files take precedence, then object kinds; only other fields can get a
    // geolocation link.
    if (f.kind == FileKind::geolocation)
        extra = geolocation_members(e);
    else if (is_object_kind(f.kind))
        extra = object_members(f);
    else if (const std::string link = geolocation_link(run, e); !link.empty())
        extra.push_back(json_member("geolocation", link));
    // After a failed inquiry, type, number_type, dtype and bytes are null. Container is null for a
    // plain sds, and sds_index is shown only for non-object kinds with a non-negative index.
    std::vector<std::string> members = {
        json_member("file", json_string(f.output)),
        json_member("path", json_string(manifest_path(run, f.output))),
        json_member("kind", kind_name(f.kind)),
        json_member("container", f.kind == FileKind::sds ? "null" : json_string(f.container)),
        json_member("name", json_string(f.name)),
        json_member("sds_index", f.sds_index >= 0 && !is_object_kind(f.kind) ? std::to_string(f.sds_index) : "null"),
        json_member("type", known ? json_string(number_type_name(f.number_type)) : "null"),
        json_member("number_type", known ? std::to_string(f.number_type) : "null"),
        json_member("dtype", known && !dtype.empty() ? json_string(dtype) : "null"),
        json_member("shape", ints(f.report_sizes)),
        json_member("dimensions", json_strings(f.dim_names)),
        json_member("bytes", known ? std::to_string(planned_bytes(f)) : "null"),
        json_member("attributes", f.attributes.empty() ? "{}" : f.attributes),
        json_member("attribute_types", f.attribute_types.empty() ? "{}" : f.attribute_types),
        json_member("groups", json_strings(f.groups)),
        json_member("physical", physical_json(f)),
        json_member("status", json_string(moved ? "in netCDF file" : status_name(e.outcome))),
        json_member("failure", e.outcome == Outcome::crashed ? json_string(e.failure) : "null"),
    };
    if (e.outcome == Outcome::referenced)
        extra.push_back(json_member("referenced_in", json_string(run.options.input)));
    if (variable != run.netcdf_variables.end())
        extra.push_back(json_member("netcdf_variable", json_string(variable->second)));
    // Extras always follow the fixed members, and the quicklook and vrt members come after them.
    members.insert(members.end(), extra.begin(), extra.end());
    // Only an HTML run has a quicklook member; it is null unless the entry's quicklook attributes
    // hold a text "quicklook" value.
    if (run.options.html) {
        const std::map<std::string, AttributeValue> q = read_attributes(e.quicklook);
        const auto png = q.find("quicklook");
        const bool has_png = png != q.end() && png->second.is_text;
        members.push_back(
            json_member("quicklook", has_png ? json_string(manifest_path(run, png->second.text)) : "null"));
    }
    if (run.options.vrt)
        members.push_back(json_member("vrt", e.vrt.empty() ? "null" : json_string(manifest_path(run, e.vrt))));
    return json_object(members);
}

std::string manifest_json(const RunRecord& run)
{
    // Files are joined with a newline and two spaces of indent; an empty list closes as "[]" on
    // the same line.
    std::string files;
    for (const Entry& e : run.entries)
        if (e.is_file && e.selected)
            files += (files.empty() ? "\n  " : ",\n  ") + file_json(run, e);
    std::vector<std::string> members = {
               "\n " + json_member("format", "\"hdfraw-manifest\""),
               "\n " + json_member("version", "1"),
               "\n " + json_member("input", json_string(run.options.input)),
               "\n " + json_member("output_dir", json_string(run.options.output_dir)),
               "\n " + json_member("exit_status", std::to_string(run.status)),
               "\n " + json_member("stopped", text_or_null(run.stopped)),
               "\n " + json_member("closing", text_or_null(run.closing)),
               "\n " + json_member("attributes", run.globals_json),
               "\n " + json_member("containers", "[" + run.containers_json + "]"),
               "\n " + json_member("files", "[" + files + (files.empty() ? "]" : "\n ]")),
           };
    const std::string bounds = swath_bounds_json(run);
    // "[]" from swath_bounds_json means no swath bounds, and the member is then left out.
    if (bounds != "[]")
        members.push_back("\n " + json_member("swath_bounds", bounds));
    // The reference file of the same run, where the manifest finds it.
    if (!run.options.references.empty())
        members.push_back("\n " + json_member("references", json_string(path_from_document(run.options.manifest, run.options.references))));
    // The netCDF file of the same run, once written.
    if (!run.netcdf_variables.empty())
        members.push_back("\n " + json_member("netcdf", json_string(path_from_document(run.options.manifest, run.options.netcdf))));
    // Members queued elsewhere in the run are appended last, verbatim.
    for (const std::string& member : run.manifest_members)
        members.push_back("\n " + member);
    return json_object(members) + "\n";
}

} // namespace

void write_manifest(RunRecord& run)
{
    const std::string& path = run.options.manifest;
    // An empty manifest path means no manifest was asked for, so nothing is built or written.
    if (path.empty())
        return;
    write_document(run, "manifest", path, manifest_json(run));
}
