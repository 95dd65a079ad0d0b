// GDAL VRTs beside the output files (--vrt): a header GDAL, QGIS and every GDAL-based reader open over
// the raw file, with its bands, type, fill, scale, units and attributes, and where its pixels lie.
#pragma once

#include "documents/run_record.h"

/// Writes NAME.vrt beside every written, selected output file of two or more dimensions, a numeric type
/// and at least one value (nothing without --vrt), and names each in its entry. When one cannot be
/// written, says so on the report and makes a successful run's status 1.
void write_vrts(RunRecord& run);
