// The report on standard output: every entry in plan order, printed as soon as its outcome is known.
#pragma once

#include "documents/run_record.h"

/// Prints the entries from run.printed on as far as they are ready. A fatal outcome (an output file
/// that cannot be created, no memory for a field) prints its message and sets run.fatal.
void print_ready(RunRecord& run);

/// The line the report gives a file's outcome ("" for written and pending files).
std::string outcome_line(const Entry& e);

/// The closing message: the planner's, or, for a file with no swath, grid or data set whose other
/// objects were written (-a), the same words followed by what was written instead.
std::string closing_message(const RunRecord& run);

/// True when -f selects `file` (always without -f).
bool selected(const RunRecord& run, const PlannedFile& file);
