// The reference file (--references): fsspec's reference format, version 1, that makes every numeric
// output file, or the input file's own bytes (--virtual), one Zarr group that xarray opens lazily.
#pragma once

#include <map>

#include "documents/run_record.h"

/// The reference file's text for the run as recorded (the netCDF file is written from it too).
std::string references_text(RunRecord& run);

/// What the netCDF file is written from: the reference file's text with the char8 data sets as well
/// (named after the others, so every other name is the reference file's); `variables` gets the
/// variable of each entry it holds, by entry index.
std::string netcdf_dataset_text(RunRecord& run, std::map<std::size_t, std::string>& variables);

/// Writes the reference file to run.options.references (nothing when no path was given). When it
/// cannot be written, says so on the report and makes a successful run's status 1.
void write_references(RunRecord& run);
