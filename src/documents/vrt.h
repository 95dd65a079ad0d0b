// GDAL VRTs beside the output files (--vrt): a header GDAL, QGIS and every GDAL-based reader open over
// the raw file, with its bands, type, fill, scale, units and attributes, and where its pixels lie.
#pragma once

#include "documents/run_record.h"

/// Writes the VRTs of the entries printed since the last call (a swath field's, with -g, waits for the
/// end), so that they are written while the workers convert.
void write_printed_vrts(RunRecord& run);

/// Writes the remaining VRTs: NAME.vrt beside every written, selected, printed output file of two or more
/// dimensions, a numeric type and at least one value (nothing without --vrt), each named in its entry;
/// with --virtual, also for such a field referenced in place, reading the input file.
/// When one could not be written, says so on the report and makes a successful run's status 1.
void write_vrts(RunRecord& run);
