// hdfraw with test seams switched on by environment variables, for the tests of the watching parent:
//   HDFRAW_TEST_CRASH_IN=FILE  the second read of output file FILE dies of SIGSEGV
//   HDFRAW_TEST_HANG_IN=FILE   the first read of FILE never returns
//   HDFRAW_TEST_STALL_SECONDS  the parent's stall limit
// The production binary has none of this.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "driver/run.h"

namespace {

bool is(const char* variable, const std::string& file)
{
    const char* value = std::getenv(variable);
    return value && file == value;
}

void before_read(const std::string& file)
{
    static int reads_of_crash_file = 0;
    if (is("HDFRAW_TEST_CRASH_IN", file) && ++reads_of_crash_file == 2)
        std::raise(SIGSEGV);
    if (is("HDFRAW_TEST_HANG_IN", file))
        for (;;)
            ::pause();
}

} // namespace

int main(int argc, char** argv)
{
    CommandOptions options;
    options.before_read = before_read;
    if (const char* stall = std::getenv("HDFRAW_TEST_STALL_SECONDS"))
        options.stall = std::atoi(stall);
    const int status = run_command_line(stdout, argc, argv, options);
    std::fflush(stdout);
    return status;
}
