// Telling fields of bit fields or classes (quality flags, cloud masks, land classes) from fields of
// quantities: their values are shown as the most frequent ones, never averaged.
#pragma once

#include <string>

#include <hdf.h>

/// Whether field `name` of `number_type` with `attributes_json` (its attributes as a JSON object)
/// holds bit fields or classes: an integer type with `units` "bit field", "concatenated flags",
/// "rank", "class" (and the like), or "none" beside a Legend or Description of its values, or a name
/// with QA, Quality, Flag or Mask in it.
bool is_flag_field(const std::string& name, int32 number_type, const std::string& attributes_json);

/// The text that tells what the values mean (its Legend, else its Description attribute); empty when
/// there is none.
std::string flag_legend(const std::string& attributes_json);
