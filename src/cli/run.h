// The whole command line: usage, help, version, or a conversion run by the watching parent.
#pragma once

#include <cstdio>

#include "parent/run_state.h"

/// Runs the command line; returns the exit status. `limits` holds the test seams.
int run_command_line(std::FILE* out, int argc, char** argv, const Limits& limits = {});
