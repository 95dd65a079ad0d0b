// How a file's stored values are shown: fill and missing values, valid range, scale and offset,
// units, from its attributes and the scale rule decided for it.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "core/planned_file.h"
#include "core/scale_rule.h"

struct DisplayRule {
    bool has_fill = false;
    double fill = 0;                   // _FillValue, else the first missing value the field names
    bool has_missing = false;
    double missing = 0;                // a second value that is no data (missing_value, SCALED_MISSING, MISSING)
    bool has_range = false;            // valid_range, valid_min and valid_max, or NOAA's SCALED_MIN and
    double valid_min = 0, valid_max = 0;   // SCALED_MAX (stored values)
    bool scaled = false;               // the rule has its numbers: scale_factor or add_offset present, or
                                       // for `range` the four ends of the two ranges
    double scale = 1, offset = 0;      // scale_factor and add_offset; for `range` its linear form
    std::string units;
    ScaleConvention convention = ScaleConvention::hdf4;
};

/// The rule the attributes (a JSON object as the manifest holds them) give under `convention`.
DisplayRule display_rule(const std::string& attributes_json, ScaleConvention convention);

/// The one description of a planned file's values: its attributes under the rule the planner decided.
DisplayRule display_rule(const PlannedFile& file);

/// What a stored value means.
double physical(const DisplayRule& rule, double stored);

/// The rule in the linear form GDAL and CF readers apply, physical = stored * scale + offset, whatever
/// the convention (1 and 0 when the file is not scaled).
void linear_form(const DisplayRule& rule, double& scale, double& offset);

/// The value is the fill value or the missing value.
inline bool is_fill(const DisplayRule& rule, double stored)
{
    return (rule.has_fill && stored == rule.fill) || (rule.has_missing && stored == rule.missing);
}

/// The value is neither fill nor missing, nor outside the valid range, nor NaN or infinite (inline:
/// it is asked of every value of a quick-look).
inline bool is_valid(const DisplayRule& rule, double stored)
{
    if (!std::isfinite(stored) || is_fill(rule, stored))
        return false;
    return !rule.has_range || (stored >= rule.valid_min && stored <= rule.valid_max);
}
