// Reading attributes as JSON objects: the SD interface's (file, data set) and the swath and grid ones.
#pragma once

#include <string>

#include <hdf.h>

/// The `count` attributes of SD object `id` (the SD interface for the file's, a data set for its own).
std::string sd_attributes_json(int32 id, int32 count);

/// The attributes of an attached swath (`swath` true) or grid.
std::string eos_attributes_json(int32 id, bool swath);
