// What the workers tell the parent: the planner's records, the converters' results, and how a
// worker that ended is accounted for.
#pragma once

#include <string>

#include "cli/run_state.h"

/// Reads what the worker wrote to standard error, keeping the first bytes.
void drain_errors(Watched& w);

/// The temporary path of entry `index`'s file.
std::string temporary_path(const Run& run, std::size_t index);

/// Removes entry `index`'s temporary file and, with `final_too`, its file under its final name; with
/// --html, the same of its quick-look.
void remove_outputs(const Run& run, std::size_t index, bool final_too);

/// Takes the converter's complete records: results set their entries' outcomes.
void handle_converter_records(Run& run, Watched& w);

/// Takes the planner's complete records into the run's entries.
void handle_planner_records(Run& run);

/// Accounts for a converter that ended (wait status, or `how` it was stopped): the file it was on
/// failed, with its first line on standard error; its slot is free again.
void end_converter(Run& run, Watched& w, int wait_status, const std::string& how = {});

/// Accounts for the planner that ended: a plan left incomplete stops the run once what was planned is done.
void planner_ended(Run& run, int wait_status, const std::string& how = {});
