// Reading attributes as JSON objects: the SD interface's (file, data set), the swath and grid ones,
// raster images' and Vdata tables'.
#pragma once

#include <string>

#include <hdf.h>

/// The `count` attributes of SD object `id` (the SD interface for the file's, a data set for its own).
std::string sd_attributes_json(int32 id, int32 count);

/// The attributes of an attached swath (`swath` true) or grid.
std::string eos_attributes_json(int32 id, bool swath);

/// The `count` attributes of GR object `id` (the GR interface for the file's, an image for its own).
std::string gr_attributes_json(int32 id, int32 count);

/// The attributes of an attached Vdata: its own (`field` -1) or those of field `field`.
std::string vdata_attributes_json(int32 vdata_id, int32 field);
