/*
 * Builds the text block that describes one output file: its type name, file name and dimension
 * list on one line, then the type's description and one line per dimension.
 */
#include "core/field_report.h"

#include "core/number_types.h"

std::string format_field_report(int32 number_type, const std::string& file_name,
                                const std::vector<std::string>& names, const std::vector<int32>& sizes)
{
    const std::size_t n = names.size();
    std::string text = "\n ";
    text += number_type_name(number_type);
    text += "  " + file_name + " (";
    for (std::size_t i = 0; i < n; ++i)
        text += names[i] + "=" + std::to_string(sizes[i]) + (i + 1 < n ? "," : ")\n");
    text += "  Data type: ";
    text += number_type_description(number_type);
    text += "\n  Number of Dimensions: " + std::to_string(n) + "\n";
    for (std::size_t i = 0; i < n; ++i)
        text += "    Dim " + std::to_string(i + 1) + ":  \"" + names[i] + "\" = " + std::to_string(sizes[i]) + "\n";
    return text;
}
