#include "core/display_rule.h"

#include <cmath>
#include <map>
#include <vector>

#include "core/attribute_values.h"

namespace {

using Attributes = std::map<std::string, AttributeValue>;

bool first_number(const Attributes& values, const char* name, double& out)
{
    const auto found = values.find(name);
    if (found == values.end() || found->second.numbers.empty())
        return false;
    out = found->second.numbers.front();
    return true;
}

// The values the field names as no data besides its _FillValue, in the order they count: CF's
// missing_value (one or several), NOAA's SCALED_MISSING, and NOAA's MISSING where no SCALED_MISSING
// says the stored one (with it, MISSING is the physical value).
std::vector<double> missing_values(const Attributes& values)
{
    std::vector<double> out;
    if (const auto cf = values.find("missing_value"); cf != values.end())
        out = cf->second.numbers;
    double v = 0;
    if (first_number(values, "SCALED_MISSING", v))
        out.push_back(v);
    else if (first_number(values, "MISSING", v))
        out.push_back(v);
    return out;
}

// The fill value and up to one further value that is no data (NaN needs none: it is never valid).
// Two are what the quick-look's vectorised loops test; a third distinct one is rare enough to leave.
void set_invalid_values(DisplayRule& rule, const Attributes& values)
{
    rule.has_fill = first_number(values, "_FillValue", rule.fill);
    for (const double v : missing_values(values)) {
        if (std::isnan(v) || (rule.has_fill && v == rule.fill))
            continue;
        if (!rule.has_fill) {
            rule.has_fill = true;
            rule.fill = v;
        } else if (!rule.has_missing) {
            rule.has_missing = true;
            rule.missing = v;
        }
    }
}

void set_valid_range(DisplayRule& rule, const Attributes& values)
{
    const auto range = values.find("valid_range");
    if (range != values.end() && range->second.numbers.size() == 2) {
        rule.has_range = true;
        rule.valid_min = range->second.numbers[0];
        rule.valid_max = range->second.numbers[1];
    } else {
        rule.has_range = (first_number(values, "valid_min", rule.valid_min) && first_number(values, "valid_max", rule.valid_max)) ||
                         (first_number(values, "SCALED_MIN", rule.valid_min) && first_number(values, "SCALED_MAX", rule.valid_max));
    }
    // A range whose ends are the wrong way round (MOD35's int8 Cloud_Mask says 0 to -1, meaning the
    // bytes' whole unsigned range) excludes every value: it tells nothing, and is not applied.
    if (rule.has_range && rule.valid_min > rule.valid_max)
        rule.has_range = false;
}

// NOAA's scaling: the stored SCALED_MIN..SCALED_MAX stand for RANGE_MIN..RANGE_MAX, unless SCALED says 0.
void set_range_scaling(DisplayRule& rule, const Attributes& values)
{
    double scaled = 1, low = 0, high = 0, physical_low = 0, physical_high = 0;
    first_number(values, "SCALED", scaled);
    if (scaled == 0 || !first_number(values, "SCALED_MIN", low) || !first_number(values, "SCALED_MAX", high) ||
        !first_number(values, "RANGE_MIN", physical_low) || !first_number(values, "RANGE_MAX", physical_high) ||
        !(high != low) || !std::isfinite(physical_low) || !std::isfinite(physical_high))
        return;
    rule.scaled = true;
    rule.scale = (physical_high - physical_low) / (high - low);
    rule.offset = physical_low - low * rule.scale;
}

} // namespace

DisplayRule display_rule(const std::string& attributes_json, ScaleConvention convention)
{
    DisplayRule rule;
    rule.convention = convention;
    const Attributes values = read_attributes(attributes_json);
    set_invalid_values(rule, values);
    set_valid_range(rule, values);
    if (convention == ScaleConvention::range) {
        set_range_scaling(rule, values);
    } else {
        const bool scale = first_number(values, "scale_factor", rule.scale);
        const bool offset = first_number(values, "add_offset", rule.offset);
        rule.scaled = scale || offset;
    }
    const auto units = values.find("units");
    if (units != values.end() && units->second.is_text)
        rule.units = units->second.text;
    return rule;
}

DisplayRule display_rule(const PlannedFile& file)
{
    return display_rule(file.attributes.empty() ? "{}" : file.attributes, file.scale_rule);
}

double physical(const DisplayRule& rule, double stored)
{
    if (!rule.scaled)
        return stored;
    switch (rule.convention) {
    case ScaleConvention::cf:
    case ScaleConvention::range: return stored * rule.scale + rule.offset;
    case ScaleConvention::divide: return (stored - rule.offset) / rule.scale;
    case ScaleConvention::automatic:
    case ScaleConvention::hdf4: break;
    }
    return rule.scale * (stored - rule.offset);
}

void linear_form(const DisplayRule& rule, double& scale, double& offset)
{
    scale = 1;
    offset = 0;
    if (!rule.scaled)
        return;
    switch (rule.convention) {
    case ScaleConvention::cf:
    case ScaleConvention::range: scale = rule.scale; offset = rule.offset; return;
    case ScaleConvention::divide: scale = 1 / rule.scale; offset = -rule.offset / rule.scale; return;
    case ScaleConvention::automatic:
    case ScaleConvention::hdf4: break;
    }
    scale = rule.scale;
    offset = -rule.scale * rule.offset;
}
