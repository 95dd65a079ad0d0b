// The parent of a conversion: starts the planner and the converters, prints the report in plan
// order, watches its workers, and owns the exit status. It calls no HDF library itself.
#pragma once

#include "parent/run_state.h"

/// Converts run.record.options.input as the options say; returns the exit status. Ends the process by the
/// signal instead when interrupted, or by SIGPIPE when standard output closes early.
int run_parent(Run& run);
