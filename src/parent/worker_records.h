// What the workers tell the parent: the planner's records, the converters' results, and how a
// worker that ended is accounted for.
#pragma once

#include <string>

#include "parent/run_state.h"

/// Takes the converter's complete records: results set their entries' outcomes.
void handle_converter_records(Run& run, Watched& w);

/// Takes the planner's complete records into the run's entries.
void handle_planner_records(Run& run);

/// Accounts for a converter that ended (wait status, or `how` it was stopped): the file it was on
/// failed, with its first line on standard error; its slot is free again.
void end_converter(Run& run, Watched& w, int wait_status, const std::string& how = {});

/// Accounts for the planner that ended: a plan left incomplete stops the run once what was planned is done.
void planner_ended(Run& run, int wait_status, const std::string& how = {});
