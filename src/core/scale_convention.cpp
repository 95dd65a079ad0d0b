#include "core/scale_convention.h"

#include <cctype>
#include <map>

#include "core/attribute_values.h"

namespace {

std::string lower(const std::string& text)
{
    std::string out;
    for (const char c : text)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

bool parse_convention(const std::string& name, ScaleConvention& convention)
{
    static const std::map<std::string, ScaleConvention> names = {
        {"hdf4", ScaleConvention::hdf4},
        {"cf", ScaleConvention::cf},
        {"divide", ScaleConvention::divide},
        {"auto", ScaleConvention::automatic},
    };
    const auto found = names.find(name);
    if (found == names.end())
        return false;
    convention = found->second;
    return true;
}

ScaleConvention stated_convention(const std::string& text)
{
    // The formula without blanks, in lower case: where the offset and the scale stand tells the rule.
    std::string formula;
    for (const char c : lower(text))
        if (!std::isspace(static_cast<unsigned char>(c)))
            formula += c;
    if (formula.find("scale_factor") == std::string::npos)
        return ScaleConvention::automatic;
    if (formula.find("/scale_factor") != std::string::npos)
        return ScaleConvention::divide;
    if (formula.find("-add_offset") != std::string::npos)
        return ScaleConvention::hdf4;
    if (formula.find("+add_offset") != std::string::npos)
        return ScaleConvention::cf;
    return ScaleConvention::automatic;
}

ScaleConvention resolve_convention(ScaleConvention chosen, const std::string& globals_json)
{
    if (chosen != ScaleConvention::automatic)
        return chosen;
    for (const auto& [name, value] : read_attributes(globals_json)) {
        if (!value.is_text || lower(name) != "slope_and_offset_usage")
            continue;
        if (const ScaleConvention stated = stated_convention(value.text); stated != ScaleConvention::automatic)
            return stated;
    }
    return ScaleConvention::hdf4;
}
