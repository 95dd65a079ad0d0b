/*
 * Decides which scale rule turns each planned field's stored values into physical ones, and
 * records where that rule came from. file_scale_facts first gathers what a whole file says: its
 * Slope_and_Offset_Usage formula and a TRMM algorithm code. decide_scale_rule then tries a fixed
 * order of sources: the command-line choice, a formula in one of the field's own text attributes,
 * the file's statement, the product table, NOAA's range attributes, and finally the HDF4 rule.
 * Formula texts are compared in lower case with all white space removed.
 */
#include "core/scale_convention.h"

#include <cctype>
#include <map>

#include "core/attribute_values.h"
#include "core/product_conventions.h"

namespace {

std::string lower(const std::string& text)
{
    std::string out;
    for (const char c : text)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string without_blanks(const std::string& text)
{
    std::string out;
    for (const char c : lower(text))
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

// A field's own statement of its rule: a short formula that names the data beside scale_factor
// ("View_angle data * scale_factor + add_offset"); a long text is a description, not a formula.
bool states_formula(const std::string& text)
{
    if (text.size() > 160)
        return false;
    // After both attribute names are erased, any letter left means the text names the data, so
    // "LST data * scale_factor" states a formula while "scale_factor * add_offset" does not.
    std::string rest = without_blanks(text);
    for (const char* word : {"scale_factor", "add_offset"})
        for (std::size_t at; (at = rest.find(word)) != std::string::npos;)
            rest.erase(at, std::char_traits<char>::length(word));
    for (const char c : rest)
        if (std::isalpha(static_cast<unsigned char>(c)))
            return true;
    return false;
}

// "1B21" out of "1B21_CSI.990906..." or "3B42": a digit, a letter and two digits.
std::string trmm_algorithm(const std::string& text)
{
    // The code must be a digit, a letter and two digits, as in "3B42"; a text shorter than four
    // characters gives nothing.
    if (text.size() < 4 || !std::isdigit(static_cast<unsigned char>(text[0])) ||
        !std::isalpha(static_cast<unsigned char>(text[1])) || !std::isdigit(static_cast<unsigned char>(text[2])) ||
        !std::isdigit(static_cast<unsigned char>(text[3])))
        return {};
    // A fifth letter or digit rejects the whole text, so "1B21_CSI..." gives "1B21" but "1B215"
    // gives "".
    if (text.size() > 4 && std::isalnum(static_cast<unsigned char>(text[4])))
        return {};
    return text.substr(0, 4);
}

// The AlgorithmID of a TRMM FileHeader ("AlgorithmID=3B42;\nAlgorithmVersion=...").
std::string header_algorithm(const std::string& header)
{
    const std::size_t at = header.find("AlgorithmID=");
    if (at == std::string::npos)
        return {};
    // 12 is the length of "AlgorithmID=", so the code must start right after it:
    // "AlgorithmID=3B42;" gives "3B42".
    return trmm_algorithm(header.substr(at + 12));
}

} // namespace

bool parse_convention(const std::string& name, ScaleConvention& convention)
{
    // Names match exactly and in lower case only, so "HDF4" is rejected and `convention` is left
    // as it was.
    static const std::map<std::string, ScaleConvention> names = {
        {"hdf4", ScaleConvention::hdf4},     {"cf", ScaleConvention::cf},
        {"divide", ScaleConvention::divide}, {"range", ScaleConvention::range},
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
    const std::string formula = without_blanks(text);
    // A text that never names scale_factor states no rule, whatever else it says.
    if (formula.find("scale_factor") == std::string::npos)
        return ScaleConvention::automatic;
    // Division is tested first because "(x - add_offset) / scale_factor" also contains
    // "-add_offset"; tested later, it would be read as hdf4.
    if (formula.find("/scale_factor") != std::string::npos)
        return ScaleConvention::divide;
    // "scale_factor*(x-add_offset)" reaches here: the offset is subtracted inside the product.
    if (formula.find("-add_offset") != std::string::npos)
        return ScaleConvention::hdf4;
    if (formula.find("+add_offset") != std::string::npos)
        return ScaleConvention::cf;
    // A product of the data and the scale alone ("LST data * scale_factor"): no offset to place.
    if (formula.find("add_offset") == std::string::npos &&
        (formula.find("*scale_factor") != std::string::npos || formula.find("scale_factor*") != std::string::npos))
        return ScaleConvention::cf;
    return ScaleConvention::automatic;
}

FileScaleFacts file_scale_facts(const std::string& globals_json, const std::string& short_name,
                                const std::string& granule_pointer)
{
    FileScaleFacts facts;
    facts.short_name = short_name;
    for (const auto& [name, value] : read_attributes(globals_json)) {
        if (!value.is_text)
            continue;
        // Only the first statement that names a rule counts, and the attribute name may be in any
        // case.
        if (lower(name) == "slope_and_offset_usage" && facts.stated == ScaleConvention::automatic)
            facts.stated = stated_convention(value.text);
        if (name == "FileHeader" && facts.trmm.empty())
            facts.trmm = header_algorithm(value.text);
    }
    // The FileHeader's AlgorithmID wins; the GranulePointer is read only when no header gave a
    // code.
    if (facts.trmm.empty())
        facts.trmm = trmm_algorithm(granule_pointer);
    return facts;
}

void decide_scale_rule(PlannedFile& file, const FileScaleFacts& facts, ScaleConvention chosen)
{
    const auto decide = [&file](ScaleConvention rule, std::string source) {
        file.scale_rule = rule;
        file.scale_source = std::move(source);
    };
    // An explicit command-line rule overrides every attribute and table.
    if (chosen != ScaleConvention::automatic)
        return decide(chosen, "--scale-convention");
    const std::map<std::string, AttributeValue> attributes = read_attributes(file.attributes);
    // The attributes are visited in name order, so when two of them state different rules, the one
    // whose name sorts first decides.
    for (const auto& [name, value] : attributes)
        if (value.is_text && states_formula(value.text))
            if (const ScaleConvention stated = stated_convention(value.text); stated != ScaleConvention::automatic)
                return decide(stated, "the field's attribute " + name);
    if (facts.stated != ScaleConvention::automatic)
        return decide(facts.stated, "Slope_and_Offset_Usage");
    // The ShortName is tried first; only when it has no row is the "TRMM " key tried, e.g. "TRMM
    // 1B21".
    const ProductConvention* row = product_convention(facts.short_name, attributes);
    std::string product = facts.short_name;
    if (!row && !facts.trmm.empty()) {
        product = "TRMM " + facts.trmm;
        row = product_convention(product, attributes);
    }
    if (row)
        return decide(row->rule, "product table: " + product + " (" + row->family + ")");
    if (has_noaa_scaling(attributes))
        return decide(ScaleConvention::range, "product table: NOAA scaled ranges (SCALED_MIN, SCALED_MAX, RANGE_MIN, RANGE_MAX)");
    // Every other field falls back on HDF4's calibration rule.
    decide(ScaleConvention::hdf4, "the HDF4 rule");
}
