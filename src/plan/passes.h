// The three inquiry passes, run in this order; each plans its files into `plan`.
#pragma once

#include <string>

#include "plan/plan.h"

/// Plans every field of every swath; returns the swath count (-1 or 0 when there is none).
int32 export_swaths(Plan& plan, int32 file_id, const std::string& input);

/// Plans every field of every grid; returns the grid count (-1 or 0 when there is none).
int32 export_grids(Plan& plan, int32 file_id, const std::string& input);

/// With attributes, sends the file attributes once (before any file is planned: the parent resolves
/// the file's scale rule from them).
void send_globals(Plan& plan, int32 sd_id);

/// Plans every data set that is not a swath or grid field planned before; returns how many,
/// 0 for a file without data sets, -1 when the data set count cannot be had.
int32 export_sds(Plan& plan, int32 sd_id, const std::string& input);
