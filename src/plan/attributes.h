// Reading attributes as JSON objects: the SD interface's (file, data set), the swath and grid ones,
// raster images' and Vdata tables'. Each also gives, into `types` when not null, a JSON object of
// every attribute's HDF type name ("float64", "int16", "char8", ...), for readers that must not guess
// a type from a number's text.
#pragma once

#include <string>

#include <hdf.h>

/// The `count` attributes of SD object `id` (the SD interface for the file's, a data set for its own).
std::string sd_attributes_json(int32 id, int32 count, std::string* types = nullptr);

/// The attributes of an attached swath (`swath` true) or grid.
std::string eos_attributes_json(int32 id, bool swath, std::string* types = nullptr);

/// The `count` attributes of GR object `id` (the GR interface for the file's, an image for its own).
std::string gr_attributes_json(int32 id, int32 count, std::string* types = nullptr);

/// The attributes of an attached Vdata: its own (`field` -1) or those of field `field`.
std::string vdata_attributes_json(int32 vdata_id, int32 field, std::string* types = nullptr);
