// Which scale rule a field's values follow: the name chosen on the command line, the rule a field or
// its file states, the product's documented convention, else HDF4's.
#pragma once

#include <string>

#include "core/planned_file.h"
#include "core/scale_rule.h"

/// The convention named "hdf4", "cf", "divide", "range" or "auto"; false for any other name.
bool parse_convention(const std::string& name, ScaleConvention& convention);

/// The rule a text states by its formula ("scale_factor*(stored integer - add_offset)": hdf4;
/// "stored * scale_factor + add_offset" or "X data * scale_factor": cf; "(stored - add_offset) /
/// scale_factor": divide); `automatic` when it states none.
ScaleConvention stated_convention(const std::string& text);

/// What a file tells of the rule of all its fields.
struct FileScaleFacts {
    ScaleConvention stated = ScaleConvention::automatic;   // its Slope_and_Offset_Usage's rule
    std::string short_name;                                // the ECS ShortName of its CoreMetadata
    std::string trmm;                                      // TRMM's algorithm ("1B21", "3B42"), or ""
};

/// The facts of a file whose attributes are `globals_json` (a JSON object as the manifest holds them):
/// Slope_and_Offset_Usage, and TRMM's algorithm from its FileHeader's AlgorithmID or, in older
/// files, from the CoreMetadata's GranulePointer (`granule_pointer`, "1B21_CSI.990906...").
FileScaleFacts file_scale_facts(const std::string& globals_json, const std::string& short_name,
                                const std::string& granule_pointer);

/// Decides `file`'s rule and says where it came from (PlannedFile::scale_rule, scale_source):
/// `chosen` itself unless it is `automatic`; else the first of a rule the field states in an attribute,
/// the file's Slope_and_Offset_Usage, the product table (product_conventions.h), the HDF4 rule.
void decide_scale_rule(PlannedFile& file, const FileScaleFacts& facts, ScaleConvention chosen);
