// The three export passes, called by the run sequence in this order.
#pragma once

#include <string>

#include "driver/field_output.h"

/// Exports every field of every swath; returns the swath count (-1 or 0 when there is none).
int32 export_swaths(RunState& run, int32 file_id, const std::string& input);

/// Exports every field of every grid; returns the grid count (-1 or 0 when there is none).
int32 export_grids(RunState& run, int32 file_id, const std::string& input);

/// Exports every data set not in the written-field list; returns how many it exported,
/// 0 for a file without data sets, -1 when the data set count cannot be had.
int32 export_sds(RunState& run, int32 sd_id);

/// Name of a GCTP projection code, "Unknown projection type" for others.
const char* projection_name(int32 code);
/// Name of a GCTP spheroid code 0..19, "Unknown Spheroid Code" for others.
const char* spheroid_name(int32 code);
/// Name of a grid origin code 0..3, "Unknown origin code" for others.
const char* origin_name(int32 code);
/// Packed degrees-minutes-seconds (DDDMMMSSS.SS) to decimal degrees.
double packed_dms_to_degrees(double packed);
