/*
 * Builds the run's manifest as JSON from the Run: run-wide facts first, then one object per
 * selected file entry, in entry order, with its planned type, shape, attributes and outcome. The
 * text goes to a hidden temporary file beside the target and is settled at the target path by
 * finish_output_file. A failure is reported on run.out and turns a zero exit status into 1.
 */
#include "cli/manifest.h"

#include <filesystem>

#include "convert/output_file.h"
#include "core/json.h"
#include "core/number_types.h"
#include "core/output_names.h"

namespace {

// pending, not_converted and any value outside the listed cases all report "not converted".
const char* status_name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::written: return "written";
    case Outcome::read_failed: return "read failed";
    case Outcome::write_failed: return "write failed";
    case Outcome::crashed: return "crashed";
    case Outcome::open_failed: return "open failed";
    case Outcome::no_memory: return "no memory";
    case Outcome::pending:
    case Outcome::not_converted: break;
    }
    return "not converted";
}

// Trailing newlines of the stopped and closing messages are removed; an empty message becomes JSON
// null instead of "".
std::string text_or_null(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.empty() ? "null" : json_string(text);
}

// Gives a JSON array of integers, e.g. {3,4} → "[3,4]".
std::string ints(const std::vector<int32>& values)
{
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + std::to_string(values[i]);
    return text + "]";
}

std::string strings(const std::vector<std::string>& values)
{
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + json_string(values[i]);
    return text + "]";
}

// The result is already a quoted JSON string, because json_member takes raw JSON values.
const char* kind_name(FileKind kind)
{
    switch (kind) {
    case FileKind::swath: return "\"swath\"";
    case FileKind::grid: return "\"grid\"";
    case FileKind::sds: break;
    }
    return "\"sds\"";
}

// When the inquiry failed, type, number_type and bytes are null; dtype is also null when there is
// no dtype for the number type. shape and dimensions are always arrays, and failure holds text
// only for crashed entries.
std::string file_json(const Run& run, const Entry& e)
{
    const PlannedFile& f = e.file;
    const bool known = !f.inquiry_failed;
    const std::string dtype = number_type_dtype(f.number_type);
    return json_object({
        json_member("file", json_string(f.output)),
        json_member("path", json_string(path_in(run.options.output_dir, f.output))),
        json_member("kind", kind_name(f.kind)),
        json_member("container", f.kind == FileKind::sds ? "null" : json_string(f.container)),
        json_member("name", json_string(f.name)),
        json_member("sds_index", f.sds_index >= 0 ? std::to_string(f.sds_index) : "null"),
        json_member("type", known ? json_string(number_type_name(f.number_type)) : "null"),
        json_member("number_type", known ? std::to_string(f.number_type) : "null"),
        json_member("dtype", known && !dtype.empty() ? json_string(dtype) : "null"),
        json_member("shape", ints(f.report_sizes)),
        json_member("dimensions", strings(f.dim_names)),
        json_member("bytes", known ? std::to_string(planned_bytes(f)) : "null"),
        json_member("attributes", f.attributes.empty() ? "{}" : f.attributes),
        json_member("status", json_string(status_name(e.outcome))),
        json_member("failure", e.outcome == Outcome::crashed ? json_string(e.failure) : "null"),
    });
}

// An empty file list prints as "[]"; otherwise each object starts on its own line, indented by two
// spaces.
std::string manifest_json(const Run& run)
{
    std::string files;
    for (const Entry& e : run.entries)
        if (e.is_file && e.selected)
            files += (files.empty() ? "\n  " : ",\n  ") + file_json(run, e);
    return json_object({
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
           }) +
           "\n";
}

} // namespace

// The temporary file is a hidden sibling of the target: "out/run.json" is first written as
// "out/.run.json.partial".
void write_manifest(Run& run)
{
    const std::string& path = run.options.manifest;
    if (path.empty())
        return;
    const std::filesystem::path target(path);
    const std::filesystem::path temporary =
        target.parent_path() / ("." + target.filename().string() + ".partial");
    const std::string text = manifest_json(run);
    OutputFile file;
    const bool written = create_output_file(file, temporary.string(), path) &&
                         write_output(file, 0, text.data(), text.size()) &&
                         finish_output_file(file) == Finished::done;
    // The status is raised only from 0, so an earlier nonzero status such as 128 + signal stands.
    if (!written) {
        discard_output_file(file);
        std::fprintf(run.out, "write manifest %s failed.\n", path.c_str());
        std::fflush(run.out);
        if (run.status == 0)
            run.status = 1;
    }
}
