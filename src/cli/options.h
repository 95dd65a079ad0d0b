// The command line: the one-argument form users' scripts know, and the options around it.
#pragma once

#include "core/run_options.h"

/// Reads the command line. One argument is the input file (even when it starts with "-") unless it
/// is -h, -H, --help, -V or --version; arguments that hold no option other than -h/-H and are not
/// one in number give the usage lines.
Options parse_command_line(int argc, char** argv);
