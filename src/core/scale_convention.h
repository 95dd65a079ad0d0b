// Which scale rule a file's values follow: the name chosen on the command line, and the rule a file states.
#pragma once

#include <string>

#include "core/display_rule.h"

/// The convention named "hdf4", "cf", "divide" or "auto"; false for any other name.
bool parse_convention(const std::string& name, ScaleConvention& convention);

/// The rule a text states by its formula ("scale_factor*(stored integer - add_offset)": hdf4;
/// "stored * scale_factor + add_offset": cf; "(stored - add_offset) / scale_factor": divide);
/// `automatic` when it states none.
ScaleConvention stated_convention(const std::string& text);

/// The concrete rule for one file: `chosen` itself, or for `automatic` the rule the file attributes
/// (`globals_json`, a JSON object as the manifest holds them) state in `Slope_and_Offset_Usage`
/// (MODIS atmosphere products), hdf4 when they state none.
ScaleConvention resolve_convention(ScaleConvention chosen, const std::string& globals_json);
