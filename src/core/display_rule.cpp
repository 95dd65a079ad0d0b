#include "core/display_rule.h"

#include <cmath>

#include "core/attribute_values.h"

namespace {

bool first_number(const std::map<std::string, AttributeValue>& values, const char* name, double& out)
{
    const auto found = values.find(name);
    if (found == values.end() || found->second.numbers.empty())
        return false;
    out = found->second.numbers.front();
    return true;
}

} // namespace

const char* convention_name(ScaleConvention convention)
{
    switch (convention) {
    case ScaleConvention::cf: return "cf";
    case ScaleConvention::divide: return "divide";
    case ScaleConvention::automatic: return "auto";
    case ScaleConvention::hdf4: break;
    }
    return "hdf4";
}

DisplayRule display_rule(const std::string& attributes_json, ScaleConvention convention)
{
    DisplayRule rule;
    rule.convention = convention;
    const std::map<std::string, AttributeValue> values = read_attributes(attributes_json);
    rule.has_fill = first_number(values, "_FillValue", rule.fill);
    const auto range = values.find("valid_range");
    if (range != values.end() && range->second.numbers.size() == 2) {
        rule.has_range = true;
        rule.valid_min = range->second.numbers[0];
        rule.valid_max = range->second.numbers[1];
    } else {
        rule.has_range = first_number(values, "valid_min", rule.valid_min) && first_number(values, "valid_max", rule.valid_max);
    }
    // A range whose ends are the wrong way round (MOD35's int8 Cloud_Mask says 0 to -1, meaning the
    // bytes' whole unsigned range) excludes every value: it tells nothing, and is not applied.
    if (rule.has_range && rule.valid_min > rule.valid_max)
        rule.has_range = false;
    const bool scale = first_number(values, "scale_factor", rule.scale);
    const bool offset = first_number(values, "add_offset", rule.offset);
    rule.scaled = scale || offset;
    const auto units = values.find("units");
    if (units != values.end() && units->second.is_text)
        rule.units = units->second.text;
    return rule;
}

double physical(const DisplayRule& rule, double stored)
{
    if (!rule.scaled)
        return stored;
    switch (rule.convention) {
    case ScaleConvention::cf: return stored * rule.scale + rule.offset;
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
    case ScaleConvention::cf: scale = rule.scale; offset = rule.offset; return;
    case ScaleConvention::divide: scale = 1 / rule.scale; offset = -rule.offset / rule.scale; return;
    case ScaleConvention::automatic:
    case ScaleConvention::hdf4: break;
    }
    scale = rule.scale;
    offset = -rule.scale * rule.offset;
}
