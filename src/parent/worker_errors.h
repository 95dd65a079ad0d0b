// What a worker writes to standard error: the first bytes are kept for the report's failure line.
#pragma once

#include "parent/run_state.h"

/// Reads what the worker wrote to standard error, keeping the first bytes.
void drain_errors(Watched& w);
