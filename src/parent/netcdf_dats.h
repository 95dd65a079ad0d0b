// --no-dat: the .dat files whose values are in the completed netCDF file, removed.
#pragma once

#include "documents/run_record.h"

/// With --no-dat and a written netCDF file, removes the .dat file of every entry that has a variable in
/// it. A file that cannot be removed is named on standard error with the reason; the status becomes 1.
void remove_netcdf_dats(RunRecord& run);
