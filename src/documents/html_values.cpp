/*
 * Builds HTML fragments of a file's facts from recorded JSON: the table of most frequent stored
 * values, the flag legend and the projection line. It also classifies which of 36 longitude bins
 * hold data. The string builders return an empty string when there is nothing to show.
 */
#include "documents/html_values.h"

#include <cmath>
#include <cstdlib>

#include "core/colour_maps.h"
#include "core/flag_fields.h"
#include "core/format.h"
#include "core/grid_geolocation.h"
#include "core/hdf_libraries.h"
#include "documents/html_text.h"
#include "core/json_parts.h"

namespace {

std::string swatch(const Rgb& c)
{
    return "<span class=\"swatch\" style=\"background:" + hex_colour(c[0], c[1], c[2]) + "\"></span>";
}

std::string share(double count, double valid)
{
    // Two decimals of valid, so 25 of 200 gives "12.50%"; "-" when valid is not above zero.
    return valid > 0 ? format("%.2f%%", 100.0 * count / valid) : std::string("-");
}

std::string whole(double v) { return std::fabs(v) < 9e15 ? format("%.0f", v) : html_number(v); }

} // namespace

std::string frequent_values_table(const std::string& frequent_json, double valid, const DisplayRule& rule)
{
    if (frequent_json.empty() || frequent_json == "null")
        return {};
    const std::vector<std::string> values = json_items(json_member_text(frequent_json, "values"));
    const std::string distinct = json_plain(json_member_text(frequent_json, "distinct"));
    const bool counted = json_member_text(frequent_json, "counted") != "0";
    if (!counted)
        return "<p>More than 65536 distinct values: no table of the most frequent.</p>\n";
    std::string rows;
    double listed = 0;
    int i = 0;
    for (const std::string& item : values) {
        const std::vector<std::string> pair = json_items(item);
        // Items that are not [value, count] pairs are skipped and take no colour, since i counts
        // only rows written.
        if (pair.size() != 2)
            continue;
        const double v = std::strtod(pair[0].c_str(), nullptr), count = std::strtod(pair[1].c_str(), nullptr);
        listed += count;
        std::string value = whole(v);
        if (rule.scaled && physical(rule, v) != v)
            value += " (" + html_number(physical(rule, v)) + ")";
        rows += "<tr><td>" + swatch(frequent_colour(i++)) + html_escape(value) + "</td><td>" + whole(count) + "</td><td>" +
                share(count, valid) + "</td></tr>\n";
    }
    if (rows.empty())
        return {};
    // With 1000 valid, 900 listed, 12 distinct and 5 listed values, the grey row reads "the other
    // 7 values", 100, 10.00%.
    const double others = valid - listed;
    if (others > 0)
        rows += "<tr><td>" + swatch(other_values_grey) + "the other " +
                std::to_string(std::strtoull(distinct.c_str(), nullptr, 10) - values.size()) + " values</td><td>" +
                whole(others) + "</td><td>" + share(others, valid) + "</td></tr>\n";
    return "<table class=\"facts frequent\">\n<tr><th>stored value</th><th>count</th><th>share</th></tr>\n" + rows +
           "</table>\n";
}

std::string legend_text(const std::string& attributes_json)
{
    const std::string legend = flag_legend(attributes_json);
    if (legend.empty())
        return {};
    // A legend up to 300 bytes shows directly; a longer one sits in a closed details element whose
    // summary gives the byte count.
    if (legend.size() <= 300)
        return "<pre class=\"legend-text\">" + html_escape(legend) + "</pre>\n";
    return "<details><summary>legend (" + std::to_string(legend.size()) + " characters)</summary><pre class=\"legend-text\">" +
           html_escape(legend) + "</pre></details>\n";
}

std::string projection_line(const std::string& container_json)
{
    const std::string projection = json_member_text(container_json, "projection");
    const std::string code = json_plain(json_member_text(projection, "code"));
    if (code.empty() || code == "null")
        return {};
    const long number = std::strtol(code.c_str(), nullptr, 10);
    const std::string name = gctp_projection_name(static_cast<int32>(number));
    return "<p>Projection: " + html_escape(name.empty() ? "GCTP code " + code : name + " (GCTP code " + code + ")") + "</p>\n";
}

LongitudeArc longitude_arc(std::uint64_t bins)
{
    // Only the low 36 bits are bins; bit k is bin k, and occupied wraps indices modulo 36.
    bins &= (std::uint64_t{1} << 36) - 1;
    if (bins == 0)
        return LongitudeArc::none;
    const auto occupied = [bins](int k) { return (bins >> (((k % 36) + 36) % 36) & 1) != 0; };
    int gap = 0, gap_start = 0;
    // Keeps the first longest run of empty bins, wrapping past 35; with bins 3 to 5 set it is the
    // 33 bins from 6, leaving the plain arc 3..5.
    for (int start = 0; start < 36; ++start) {
        int run = 0;
        while (run < 36 && !occupied(start + run))
            ++run;
        if (run > gap)
            gap = run, gap_start = start;
    }
    if (gap == 0)
        return LongitudeArc::around;
    const int arc_start = (gap_start + gap) % 36, arc = 36 - gap;
    // With bins 34, 35, 0 and 1, the arc starts at 34 and is 4 long. It wraps past 35 and misses
    // bins 17 and 18, so it is across_antimeridian.
    if (arc_start + arc <= 36)
        return LongitudeArc::plain;
    const auto in_arc = [&](int k) { return ((k - arc_start) % 36 + 36) % 36 < arc; };
    return in_arc(17) && in_arc(18) ? LongitudeArc::around : LongitudeArc::across_antimeridian;
}
