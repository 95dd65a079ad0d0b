/*
 * Converts one input file in three phases (swath, grid, SDS). Each phase opens the file through
 * its own interface, exports it into a shared RunState and closes it before the next phase starts.
 * run_sequence turns the phases' open ids and results into the closing message and the exit
 * status. run_command_line handles usage and help, then either converts directly or passes convert
 * to run_watched. A FatalError skips the remaining phases.
 */
#include <cstring>
#include <new>

#include "driver/hdf_libraries.h"

#include "driver/run.h"
#include "passes/passes.h"

namespace {

// The phases run strictly one after another, each on its own interface, so that at most one
// interface is open at any time.
int32 swath_phase(RunState& run, const std::string& input, int32& result)
{
    // On -1 the export is skipped and `result` keeps its -1.
    const int32 id = SWopen(input.c_str(), DFACC_READ);
    if (id == -1)
        return id;
    // Closes the interface even when the export throws FatalError.
    ScopeExit close{[id] { SWclose(id); }};
    result = export_swaths(run, id, input);
    return id;
}

int32 grid_phase(RunState& run, const std::string& input, int32& result)
{
    const int32 id = GDopen(const_cast<char*>(input.c_str()), DFACC_READ);
    if (id == -1)
        return id;
    ScopeExit close{[id] { GDclose(id); }};
    result = export_grids(run, id, input);
    return id;
}

int32 sds_phase(RunState& run, const std::string& input, int32& result)
{
    const int32 id = SDstart(input.c_str(), DFACC_RDONLY);
    if (id == -1)
        return id;
    ScopeExit end{[id] { SDend(id); }};
    result = export_sds(run, id);
    return id;
}

} // namespace

int run_sequence(std::FILE* out, const std::string& input, const ProgressChannel& progress,
                 void (*before_read)(const std::string&))
{
    RunState run;
    run.out = out;
    run.progress = progress;
    run.before_read = before_read;
    // Starting at -1 makes a phase that never opened count the same as one whose pass returned -1.
    int32 swath_result = -1, grid_result = -1, sds_result = -1;
    int32 swath_id = -1, grid_id = -1, sds_id = -1;
    try {
        swath_id = swath_phase(run, input, swath_result);
        grid_id = grid_phase(run, input, grid_result);
        // The SDS phase runs last because its pass reads run.written, which the swath and grid
        // passes fill.
        sds_id = sds_phase(run, input, sds_result);
    } catch (const FatalError& fatal) {
        std::fputs(fatal.message.c_str(), out);
        return 1;
    }

    const bool none_opened = swath_id == -1 && grid_id == -1 && sds_id == -1;
    if (none_opened)
        std::fprintf(out, "Open HDFEOS/HDF file %s failed or file doesn't exist.\n", input.c_str());
    else if ((swath_result == 0 && grid_result == 0 && sds_result == 0) ||
             (swath_result == -1 && grid_result == -1 && sds_result == -1))
        std::fprintf(out, "No swath, grid or SDS found in file %s.\n", input.c_str());
    std::fputs("\n", out);
    // A single failed field makes the status 1, even if the other fields were written.
    return none_opened || run.field_failed ? 1 : 0;
}

namespace {

struct Conversion {
    std::FILE* out;
    std::string input;
    void (*before_read)(const std::string&);
};

int convert(const ProgressChannel& progress, void* context)
{
    const Conversion& c = *static_cast<const Conversion*>(context);
    try {
        return run_sequence(c.out, c.input, progress, c.before_read);
    } catch (const std::bad_alloc&) {
        std::fputs("Out of memory.\n", c.out);
        return 1;
    }
}

} // namespace

int run_command_line(std::FILE* out, int argc, char** argv, const CommandOptions& options)
{
    // Falls back to a fixed name when argc is 0.
    const char* program = argc > 0 ? argv[0] : "hdfraw";
    if (argc != 2) {
        print_usage(out, program);
        return usage_status;
    }
    if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "-H") == 0) {
        print_help(out, program);
        return usage_status;
    }
    Conversion conversion{out, argv[1], options.before_read};
    if (!options.watched)
        return convert(ProgressChannel{}, &conversion);
    return run_watched(out, conversion.input, options.stall, convert, &conversion);
}
