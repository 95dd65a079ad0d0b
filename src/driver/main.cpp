/*
 * Runs the command line and flushes stdout before returning its status.
 */
#include <cstdio>

#include "driver/run.h"

int main(int argc, char** argv)
{
    const int status = run_command_line(stdout, argc, argv);
    std::fflush(stdout);
    return status;
}
