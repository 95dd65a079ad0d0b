// How a file's stored values are shown: fill, valid range, scale and offset, units, from its attributes.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

enum class ScaleConvention : std::uint8_t {
    hdf4 = 'h',   // physical = scale_factor * (stored - add_offset): HDF4's calibration rule (MODIS atmosphere)
    cf = 'c',     // physical = stored * scale_factor + add_offset (CF; MODIS land products)
    divide = 'd', // physical = (stored - add_offset) / scale_factor (MODIS vegetation indices, TRMM 1B21)
    automatic = 'a', // the rule the file states, else hdf4: resolved per file (scale_convention.h) before use
};

/// "hdf4", "cf", "divide" or "auto".
const char* convention_name(ScaleConvention convention);

struct DisplayRule {
    bool has_fill = false;
    double fill = 0;
    bool has_range = false;            // valid_range, or valid_min and valid_max (stored values)
    double valid_min = 0, valid_max = 0;
    bool scaled = false;               // scale_factor or add_offset present
    double scale = 1, offset = 0;
    std::string units;
    ScaleConvention convention = ScaleConvention::hdf4;
};

/// The rule the attributes (a JSON object as the manifest holds them) give.
DisplayRule display_rule(const std::string& attributes_json, ScaleConvention convention);

/// What a stored value means.
double physical(const DisplayRule& rule, double stored);

/// The rule in the linear form GDAL and CF readers apply, physical = stored * scale + offset, whatever
/// the convention (1 and 0 when the file is not scaled).
void linear_form(const DisplayRule& rule, double& scale, double& offset);

/// The value is the fill value.
inline bool is_fill(const DisplayRule& rule, double stored) { return rule.has_fill && stored == rule.fill; }

/// The value is neither fill, nor outside the valid range, nor NaN or infinite (inline: it is asked
/// of every value of a quick-look).
inline bool is_valid(const DisplayRule& rule, double stored)
{
    if (!std::isfinite(stored) || is_fill(rule, stored))
        return false;
    return !rule.has_range || (stored >= rule.valid_min && stored <= rule.valid_max);
}
