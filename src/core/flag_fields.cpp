#include "core/flag_fields.h"

#include <cctype>
#include <map>

#include "core/attribute_values.h"

namespace {

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s)
{
    const std::size_t from = s.find_first_not_of(" \t\r\n");
    const std::size_t to = s.find_last_not_of(" \t\r\n");
    return from == std::string::npos ? std::string() : s.substr(from, to - from + 1);
}

bool is_integer_type(int32 t)
{
    return t == DFNT_UCHAR8 || t == DFNT_CHAR8 || t == DFNT_INT8 || t == DFNT_UINT8 || t == DFNT_INT16 ||
           t == DFNT_UINT16 || t == DFNT_INT32 || t == DFNT_UINT32;
}

// The text attribute named `wanted` in any letter case, trimmed; empty when there is none.
std::string text_attribute(const std::map<std::string, AttributeValue>& attributes, const std::string& wanted)
{
    for (const auto& [name, value] : attributes)
        if (value.is_text && lower(name) == wanted)
            return trimmed(value.text);
    return {};
}

// QA, Quality, Flag or Mask in the name as MODIS and TRMM spell them: "Cloud_Mask", "Land_QA",
// "sysNoiseWarnFlag", but not the "mask" inside "Cldmask" nor a field called "quality" by a user.
bool flag_name(const std::string& name)
{
    for (const char* part : {"QA", "Quality", "Flag", "Mask"})
        if (name.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

bool is_flag_field(const std::string& name, int32 number_type, const std::string& attributes_json)
{
    if (!is_integer_type(number_type))
        return false;
    if (flag_name(name))
        return true;
    const std::map<std::string, AttributeValue> attributes = read_attributes(attributes_json);
    const std::string units = lower(text_attribute(attributes, "units"));
    for (const char* kind : {"bit field", "bitfield", "bit-field", "concatenated flags", "flags", "flag", "rank", "class",
                             "classes", "category", "categories"})
        if (units == kind)
            return true;
    return units == "none" && (!text_attribute(attributes, "legend").empty() || !text_attribute(attributes, "description").empty());
}

std::string flag_legend(const std::string& attributes_json)
{
    const std::map<std::string, AttributeValue> attributes = read_attributes(attributes_json);
    const std::string legend = text_attribute(attributes, "legend");
    return legend.empty() ? text_attribute(attributes, "description") : legend;
}
