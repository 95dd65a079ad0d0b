#include "documents/report.h"

#include <fnmatch.h>

#include <cstring>

#include "core/output_names.h"

namespace {

enum class Wanted { yes, no, unknown };

// A swath's or grid's lines are printed when one of its files is selected; that is known once a
// selected file of it is planned, or once the plan has gone past it.
Wanted heading_wanted(const RunRecord& run, std::size_t index)
{
    if (run.options.patterns.empty())
        return Wanted::yes;
    const int32 container = run.entries[index].container;
    for (std::size_t i = index + 1; i < run.entries.size(); ++i) {
        const Entry& e = run.entries[i];
        if (e.container != container)
            return Wanted::no;
        if (e.is_file && e.selected)
            return Wanted::yes;
    }
    return run.plan_complete ? Wanted::no : Wanted::unknown;
}

std::string failed_line(const Entry& e)
{
    const PlannedFile& f = e.file;
    std::string line;
    switch (f.kind) {
    case FileKind::geolocation: line = "compute geolocation " + f.output; break;
    case FileKind::sds: line = "read SDS " + f.name; break;
    case FileKind::image: case FileKind::palette: line = "read image " + f.name; break;
    case FileKind::vdata: line = "read table " + f.container; break;
    case FileKind::point: line = "read point " + f.container; break;
    default: line = "read field " + f.name; break;
    }
    line += " failed";
    if (e.outcome == Outcome::crashed)
        line += ": " + e.failure;
    return line + ".\n";
}

void print_report(RunRecord& run, const std::string& text)
{
    if (!run.options.quiet)
        std::fputs(text.c_str(), run.out);
}

// Ends the run at this file: the message is printed and kept for the manifest.
bool end_run_with(RunRecord& run, const std::string& message)
{
    std::fputs(message.c_str(), run.out);
    run.stopped = message;
    return false;
}

// A file that could not be created: the message, and on standard error the system's reason.
bool end_run_with_reason(RunRecord& run, const Entry& e)
{
    end_run_with(run, outcome_line(e));
    if (e.outcome == Outcome::open_failed) {
        std::fflush(run.out);
        const std::string path = path_in(run.options.output_dir, e.file.output);
        if (!run.directory_problem.empty())   // the cause, rather than the file it kept from being made
            std::fprintf(run.err, "hdfraw: %s\n", run.directory_problem.c_str());
        else
            std::fprintf(run.err, "hdfraw: %s: %s\n", path.c_str(), e.error ? std::strerror(e.error) : "cannot be created");
        std::fflush(run.err);
    }
    return false;
}

// --virtual: where the values are instead of a file.
std::string referenced_line(const RunRecord& run, const Entry& e)
{
    const std::size_t chunks = e.file.in_place.chunks.empty() ? 1 : e.file.in_place.blocks.size() / 2;
    return "  referenced in " + run.options.input + " at " + std::to_string(chunks) + (chunks == 1 ? " chunk" : " chunks") +
           ", not written\n";
}

// Prints a file's lines; false when its outcome ends the run.
bool print_file(RunRecord& run, std::size_t index)
{
    const Entry& e = run.entries[index];
    const PlannedFile& f = e.file;
    // A swath field's file is created before its report, so a failed creation shows no report.
    if (f.kind == FileKind::swath && e.outcome == Outcome::open_failed)
        return end_run_with_reason(run, e);
    if (!f.inquiry_failed)
        print_report(run, f.report);
    switch (e.outcome) {
    case Outcome::written:
        // --no-dat: the line saying where its values went is known once the netCDF file is.
        if (run.options.no_dat && !run.options.quiet && !f.inquiry_failed)
            run.netcdf_marks.emplace_back(std::ftell(run.out), index);
        return true;
    case Outcome::referenced:
        print_report(run, referenced_line(run, e));
        return true;
    case Outcome::open_failed:
    case Outcome::no_memory:
        return end_run_with_reason(run, e);
    default:
        std::fputs(outcome_line(e).c_str(), run.out);
        run.status = 1;
        return true;
    }
}

} // namespace

std::string outcome_line(const Entry& e)
{
    const PlannedFile& f = e.file;
    switch (e.outcome) {
    case Outcome::written:
    case Outcome::referenced:
    case Outcome::pending:
        return {};
    case Outcome::open_failed:
        return "open output file " + f.output + " failed.\n";
    case Outcome::no_memory:
        return f.kind == FileKind::sds ? "Allocate memory for SDS failed.\n" : "Allocate memory for field failed.\n";
    case Outcome::write_failed:
        return "write output file " + f.output + " failed.\n";
    default:
        return failed_line(e);
    }
}

bool selected(const RunRecord& run, const PlannedFile& file)
{
    if (run.options.patterns.empty())
        return true;
    for (const std::string& pattern : run.options.patterns)
        if (::fnmatch(pattern.c_str(), file.output.c_str(), 0) == 0)
            return true;
    return false;
}

void print_ready(RunRecord& run)
{
    while (!run.fatal && run.printed < run.entries.size()) {
        Entry& e = run.entries[run.printed];
        if (!e.is_file) {
            const Wanted wanted = e.heading ? heading_wanted(run, run.printed) : Wanted::yes;
            if (wanted == Wanted::unknown)
                return;
            if (wanted == Wanted::yes)
                print_report(run, e.text);
        } else if (e.selected) {
            if (e.outcome == Outcome::pending)
                return;
            if (!print_file(run, run.printed)) {
                run.fatal = true;
                run.status = 1;
            }
        }
        ++run.printed;
    }
}

std::string closing_message(const RunRecord& run)
{
    if (!run.nothing_found || run.closing.size() < 2 || run.closing.compare(run.closing.size() - 2, 2, ".\n") != 0)
        return run.closing;
    struct Kind {
        FileKind kind;
        const char *one, *many;
        std::size_t count = 0;
    };
    Kind kinds[] = {{FileKind::image, "raster image", "raster images"}, {FileKind::palette, "palette", "palettes"},
                    {FileKind::vdata, "table field", "table fields"},
                    {FileKind::point, "point level field", "point level fields"}};
    for (const Entry& e : run.entries)
        for (Kind& k : kinds)
            if (e.is_file && e.selected && e.outcome == Outcome::written && e.file.kind == k.kind)
                ++k.count;
    std::vector<std::string> parts;
    for (const Kind& k : kinds)
        if (k.count > 0)
            parts.push_back(std::to_string(k.count) + " " + (k.count == 1 ? k.one : k.many));
    if (parts.empty())
        return run.closing;
    std::string list;
    for (std::size_t i = 0; i < parts.size(); ++i)
        list += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return run.closing.substr(0, run.closing.size() - 2) + "; exported " + list + ".\n";
}
