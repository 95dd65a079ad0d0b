// The texts of the attributes that hold ODL metadata, long ones joined from their NAME.0, NAME.1, ...
// parts: the file's (SD interface) and a swath's or grid's.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <hdf.h>

/// (name, text) of attributes, in the order read.
using NamedTexts = std::vector<std::pair<std::string, std::string>>;

/// The joined text of attributes `base`.0, `base`.1, ... of SD interface `sd_id`, up to the first
/// part that is missing; each part ends at its first NUL. Empty when there is no `base`.0.
std::string joined_attribute_text(int32 sd_id, const std::string& base);

/// The `count` attributes of SD interface `sd_id` that hold text, each up to its first NUL.
NamedTexts sd_text_attributes(int32 sd_id, int32 count);

/// The text attributes of an attached swath (`swath` true) or grid, each up to its first NUL.
NamedTexts eos_text_attributes(int32 id, bool swath);

/// Of `attributes`, those whose text reads as ODL, in the order of their first part: (name without
/// its ".N", the parts' texts joined in the order of N).
NamedTexts odl_texts(const NamedTexts& attributes);
