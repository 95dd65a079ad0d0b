/*
 * Builds the HTML text that states a scaling rule: the convention's general formula, and for one
 * field its rule reduced to a single linear form, with where the rule came from.
 */
#include "documents/scale_text.h"

#include "documents/html_text.h"

std::string rule_formula_html(ScaleConvention convention)
{
    switch (convention) {
    case ScaleConvention::cf: return "CF rule: physical = stored &times; scale_factor + add_offset";
    case ScaleConvention::divide: return "dividing rule: physical = (stored &minus; add_offset) / scale_factor";
    case ScaleConvention::range:
        return "range rule: stored SCALED_MIN to SCALED_MAX mapped linearly onto RANGE_MIN to RANGE_MAX";
    case ScaleConvention::automatic: return "rule of each file, given under it";
    // hdf4 breaks out to the return below, as does any value no case names, so both get the HDF4
    // text.
    case ScaleConvention::hdf4: break;
    }
    return "HDF4 rule: physical = scale_factor &times; (stored &minus; add_offset)";
}

std::string file_rule_html(const DisplayRule& rule, const std::string& source)
{
    if (!rule.scaled)
        return "physical = stored: the field has no scaling";
    const std::string from = source.empty() ? "" : " (from " + html_escape(source) + ")";
    double scale = 1, offset = 0;
    linear_form(rule, scale, offset);
    // Adding 0.0 turns -0.0 into +0.0.
    offset += 0.0;   // no "-0" in the text
    // A negative offset prints as a minus of its magnitude: scale 2, offset -3 reads "stored × 2 −
    // 3".
    return rule_formula_html(rule.convention) + "; physical = stored &times; " + html_number(scale) +
           (offset < 0 ? " &minus; " + html_number(-offset) : " + " + html_number(offset)) + from;
}
