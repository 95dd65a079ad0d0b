// The run's record as the documents read it: the plan as it streamed in and each file's outcome.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/file_parts.h"
#include "core/grid_reference.h"
#include "core/outcome.h"
#include "core/planned_file.h"
#include "core/run_options.h"

/// One item of the plan, in report order: report lines, or a planned file.
struct Entry {
    bool is_file = false;
    int32 container = -1;        // the swath or grid it belongs to; -1 for data sets and closing text
    bool heading = false;        // report lines of a swath or grid, printed only when one of its files is
    std::string text;
    PlannedFile file;
    bool selected = true;        // -f: among the files to convert
    bool dispatched = false;
    Outcome outcome = Outcome::pending;
    std::string failure;         // for crashed: how the process ended
    int error = 0;               // open failed: why the file could not be created (errno)
    bool split_decided = false;  // whether it is cut into parts has been decided
    std::vector<FilePart> parts; // the parts several workers convert; empty: one worker converts it
    std::size_t parts_sent = 0, parts_done = 0;
    std::uint64_t part_bytes_done = 0;
    std::uint64_t nan_values = 0;     // a geolocation file: its values that are NaN
    std::string quicklook = "null";   // --html: the file's statistics and quick-look (JSON), once written
    std::string vrt;                  // --vrt: the VRT written beside the file; "" when none
    bool vrt_settled = false;         // --vrt: its VRT is written, or it gets none
};

/// What the documents are written from; the parent fills it in as the workers report.
struct RunRecord {
    Options options;
    std::FILE* out = stdout;
    std::FILE* err = stderr;          // the reasons behind the messages, one line each
    std::vector<Entry> entries;
    std::size_t printed = 0;          // entries before this one are printed (or skipped)
    bool plan_complete = false;       // the planner sent its end, or died
    bool opened = false;              // the input opened through some interface
    std::string closing;              // the closing message the planner chose
    bool nothing_found = false;       // it says the file holds no swath, grid or data set
    std::string stopped;              // why the run stopped ("" when it did not)
    std::string directory_problem;    // "cannot create DIR: REASON" when the output directory could not be made
    bool fatal = false;               // a fatal outcome ended the run
    std::string containers_json;      // manifest: the swaths and grids, in order, ","-joined
    std::string globals_json = "{}";  // manifest: the file attributes
    std::size_t vrts_settled = 0;     // --vrt: entries before this one had their VRT written as printed
    std::map<int32, GridReference> grid_references;   // --vrt: each grid's, computed once
    std::vector<std::string> vrt_failures;            // --vrt: the VRTs that could not be written
    std::vector<std::string> manifest_members;   // manifest: further top-level members, as "\"name\":value"
    std::map<std::size_t, std::string> netcdf_variables;   // --netcdf: each entry's variable, once the file is written
    std::vector<std::pair<long, std::size_t>> netcdf_marks; // --no-dat: where each written file's report ends in
                                                            // the held report, and its entry
    int status = 0;
};
