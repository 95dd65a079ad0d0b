#include "cli/run.h"

#include "cli/options.h"
#include "cli/texts.h"
#include "parent/parent.h"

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
