// The texts of the file attributes that hold ODL metadata, long ones joined from their NAME.0,
// NAME.1, ... parts.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <hdf.h>

/// The joined text of attributes `base`.0, `base`.1, ... of SD interface `sd_id`, up to the first
/// part that is missing; each part ends at its first NUL. Empty when there is no `base`.0.
std::string joined_attribute_text(int32 sd_id, const std::string& base);

/// The file attributes whose text reads as ODL, in the order of their first part: (name without
/// its ".N", joined text). `count` is the number of file attributes.
std::vector<std::pair<std::string, std::string>> odl_file_attributes(int32 sd_id, int32 count);
