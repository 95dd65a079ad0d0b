// What the parent knows of a run: the plan as it streamed in, each file's outcome, its workers.
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/processes.h"
#include "core/file_parts.h"
#include "core/outcome.h"
#include "core/planned_file.h"
#include "core/wire.h"

using Clock = std::chrono::steady_clock;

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
    bool split_decided = false;  // whether it is cut into parts has been decided
    std::vector<FilePart> parts; // the parts several workers convert; empty: one worker converts it
    std::size_t parts_sent = 0, parts_done = 0;
    std::uint64_t part_bytes_done = 0;
    std::uint64_t nan_values = 0;     // a geolocation file: its values that are NaN
    std::string quicklook = "null";   // --html: the file's statistics and quick-look (JSON), once written
};

/// A worker process (the planner or a converter) and what the parent watches of it.
struct Watched {
    WorkerProcess process;
    RecordStream stream;
    std::string err;             // the first bytes it wrote to standard error since its current file began
    std::deque<long> queue;      // converters: the entries sent, in order; the first is being converted
    int part = -1;               // converters: the part of the first entry it converts; -1: the whole file
    std::string field;           // planner: the field being inquired
    Clock::time_point last;      // its last sign of progress
    double cpu_base = 0;         // processor seconds at the last check after progress
    bool progressed = true;
};

/// Test seams and limits; production uses the defaults.
struct Limits {
    int stall = 300;             // seconds without progress
    int spin = 30;               // processor seconds without progress
    void (*before_read)(const std::string& output) = nullptr;
    bool eos_calls_only = false;   // swath and grid fields only through the swath and grid calls
    std::uint64_t split_bytes = default_split_bytes;   // files from this size on are cut into parts
};

/// The progress line on standard error.
struct ProgressLine {
    bool shown = false;
    Clock::time_point started, drawn;
    std::size_t width = 0;       // characters on the line now
};

struct Run {
    Options options;
    Limits limits;
    std::FILE* out = stdout;
    std::vector<Entry> entries;
    std::size_t printed = 0;          // entries before this one are printed (or skipped)
    std::size_t next_dispatch = 0;    // entries before this one are dispatched (or need none)
    std::size_t redispatch_from = static_cast<std::size_t>(-1);   // the first entry to send again
    Watched planner;
    bool plan_complete = false;       // the planner sent its end, or died
    bool opened = false;              // the input opened through some interface
    std::string closing;              // the closing message the planner chose
    std::string stopped;              // why the run stopped ("" when it did not)
    bool fatal = false;               // a fatal outcome ended the run
    std::vector<Watched> converters;
    std::string containers_json;      // manifest: the swaths and grids, in order, ","-joined
    std::string globals_json = "{}";  // manifest: the file attributes
    std::vector<std::string> manifest_members;   // manifest: further top-level members, as "\"name\":value"
    ProgressLine progress;
    Clock::time_point checked;        // when the workers' progress was last checked
    int status = 0;
};
