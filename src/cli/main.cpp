#include <cstdio>

#include "cli/run.h"

int main(int argc, char** argv)
{
    // Fully buffered even on a terminal: the parent flushes after every round of report lines.
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    const int status = run_command_line(stdout, argc, argv);
    std::fflush(stdout);
    return status;
}
