#include "cli/run.h"

#include <string>

#include "cli/options.h"
#include "cli/texts.h"
#include "parent/parent.h"

namespace {

// A mistake on the command line is also told on standard error, after the report's lines: a report
// redirected to a file must not hide it.
void tell_reason(std::FILE* out, const std::string& reason)
{
    if (reason.empty())
        return;
    std::fflush(out);
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::fflush(stderr);
}

} // namespace

int run_command_line(std::FILE* out, int argc, char** argv, const Limits& limits)
{
    const char* program = argc > 0 ? argv[0] : "hdfraw";
    Run run;
    run.record.options = parse_command_line(argc, argv);
    run.limits = limits;
    run.record.out = out;
    switch (run.record.options.action) {
    case Action::usage:
        print_usage(out, program);
        return usage_status;
    case Action::error:
        std::fprintf(out, "%s\n", run.record.options.problem.c_str());
        print_usage(out, program);
        tell_reason(out, run.record.options.reason);
        return usage_status;
    case Action::part_help:
        print_help(out, program);
        return usage_status;
    case Action::help:
        print_options(out, program);
        return 0;
    case Action::version:
        print_version(out);
        return 0;
    case Action::convert:
        break;
    }
    return run_parent(run);
}
