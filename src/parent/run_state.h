// What the parent knows of a run: the run's record, and the workers that fill it in.
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/pair_parts.h"
#include "core/wire.h"
#include "documents/run_record.h"
#include "parent/processes.h"

using Clock = std::chrono::steady_clock;

class HeldReport;

/// A worker process (the planner or a converter) and what the parent watches of it.
struct Watched {
    WorkerProcess process;
    RecordStream stream;
    std::string err;             // the first bytes it wrote to standard error since its current file began
    std::deque<long> queue;      // converters: the entries sent, in order; the first is being converted
    int part = -1;               // converters: the part of the first entry it converts; -1: the whole file
    std::set<long> pairs;        // converters: entries sent with the next one, a geolocation pair converted together
    std::string requests;        // converters: records queued in this round of dispatch, not yet written
    std::string field;           // planner: the field being inquired
    Clock::time_point last;      // its last sign of progress
    double cpu_base = 0;         // processor seconds at the last check after progress
    bool progressed = true;
};

/// Forgets what was watched of `w`: its slot is free for a new worker. (Swapped with a fresh one, not
/// assigned from a temporary, which g++ 12 takes for a use of uninitialized strings.)
inline void clear_watched(Watched& w)
{
    Watched fresh;
    std::swap(w, fresh);
}

/// Test seams and limits; production uses the defaults.
struct Limits {
    int stall = 300;             // seconds without progress
    int spin = 30;               // processor seconds without progress
    void (*before_read)(const std::string& output) = nullptr;
    bool eos_calls_only = false;   // swath and grid fields only through the swath and grid calls
    bool library_inflate = false;  // DEFLATE data sets inflated by the library, as every other form
    bool netcdf_after_run = false; // the netCDF file written once the files are, not while they are
    std::uint64_t split_bytes = default_split_bytes;   // files from this size on are cut into parts
    std::uint64_t pair_split_pixels = default_pair_split_pixels;   // geolocation pairs from this size on too
};

/// The progress line on standard error.
struct ProgressLine {
    bool shown = false;
    Clock::time_point started, drawn;
    std::size_t width = 0;       // characters on the line now
    std::string finishing;       // what the run still does once every file is converted ("writing PATH")
};

/// --netcdf: the writer started as soon as the plan is complete, told of each file as it completes.
struct EarlyNetcdf {
    bool tried = false;               // started, or not worth starting
    WorkerProcess process;
    std::string text;                 // the dataset it was started with
    std::map<std::size_t, std::string> variables;   // each entry's variable in it
    std::vector<bool> told;           // the entries it was told are complete
    std::size_t told_from = 0;        // entries before this one are settled, and told where complete
    std::string unsent;               // lines its pipe did not take yet
    std::string reason, diagnostics;  // what it wrote on its two pipes
};

struct Run {
    RunRecord record;
    Limits limits;
    std::size_t next_dispatch = 0;    // entries before this one are dispatched (or need none)
    std::size_t redispatch_from = static_cast<std::size_t>(-1);   // the first entry to send again
    std::size_t pairs_from = 0;       // -g: entries before this one hold no geolocation pair waiting to go out
    Watched planner;
    std::vector<Watched> converters;
    ProgressLine progress;
    Clock::time_point checked;        // when the workers' progress was last checked
    HeldReport* held = nullptr;       // --no-dat: the report held until the netCDF file is settled
    EarlyNetcdf netcdf;
};
