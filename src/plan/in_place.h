// --virtual: which data sets the input file stores in a form a Zarr reader decodes as it is, and where.
#pragma once

#include <hdf.h>

#include "core/planned_file.h"

/// Fills in `file.in_place` when the data set behind `file` (on SD interface `sd_id`) is stored
/// uncompressed in one block, in uncompressed chunks, or in chunks of one zlib stream each in one
/// block; leaves it unreferenced otherwise (it is then written as usual).
void find_in_place(int32 sd_id, PlannedFile& file);
