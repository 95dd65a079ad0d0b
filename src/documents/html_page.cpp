#include "documents/html_page.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "core/attribute_values.h"
#include "core/colour_maps.h"
#include "core/display_rule.h"
#include "core/number_types.h"
#include "core/output_file.h"
#include "core/output_names.h"
#include "documents/html_text.h"
#include "documents/report.h"

namespace {

const char* const style = R"(
body { font: 14px/1.4 system-ui, sans-serif; margin: 1.5em; color: #222; max-width: 80em; }
h1 { font-size: 1.4em; word-break: break-all; }
pre { background: #f4f4f4; padding: .5em; overflow-x: auto; }
table.facts { border-collapse: collapse; margin: .3em 0; }
table.facts td, table.facts th { border: 1px solid #ccc; padding: .1em .5em; text-align: left; vertical-align: top; }
section.file { border-top: 1px solid #ddd; margin-top: 1em; padding-top: .5em; }
section.file h3 { font-size: 1.05em; margin: .2em 0; word-break: break-all; }
.row { display: flex; flex-wrap: wrap; gap: 1.5em; align-items: flex-start; }
.failed { color: #c00; font-weight: bold; }
.allfill { color: #555; font-style: italic; }
figure { margin: .5em 0; }
figure img { image-rendering: pixelated; border: 1px solid #ccc;
  background: repeating-conic-gradient(#eee 0 25%, #fff 0 50%) 0 0 / 16px 16px; }
.bar { height: 14px; width: 256px; border: 1px solid #999; }
.bar-labels { display: flex; justify-content: space-between; width: 258px; font-size: 12px; }
ul.legend { list-style: none; padding: 0; margin: .3em 0; }
ul.legend li { display: inline-block; margin-right: 1em; }
.swatch { display: inline-block; width: 12px; height: 12px; border: 1px solid #666; vertical-align: middle; margin-right: .3em; }
)";

std::string number_of(const std::map<std::string, AttributeValue>& values, const std::string& name, double& out)
{
    const auto found = values.find(name);
    if (found == values.end() || found->second.numbers.empty())
        return {};
    out = found->second.numbers.front();
    return html_number(out);
}

std::string text_of(const std::map<std::string, AttributeValue>& values, const std::string& name)
{
    const auto found = values.find(name);
    return found == values.end() ? std::string() : found->second.text;
}

std::vector<double> numbers_of(const std::map<std::string, AttributeValue>& values, const std::string& name)
{
    const auto found = values.find(name);
    return found == values.end() ? std::vector<double>{} : found->second.numbers;
}

// The file attributes; the long ECS texts (CoreMetadata.0 and the like) folded away.
std::string attributes_table(const std::string& json)
{
    const std::map<std::string, AttributeValue> values = read_attributes(json);
    if (values.empty())
        return "<p>No file attributes.</p>\n";
    std::string rows, folded;
    for (const auto& [name, value] : values) {
        std::string shown;
        if (value.is_text) {
            shown = value.text;
        } else {
            for (std::size_t i = 0; i < value.numbers.size(); ++i)
                shown += (i ? ", " : "") + html_number(value.numbers[i]);
        }
        if (shown.size() > 200 || shown.find('\n') != std::string::npos)
            folded += "<details><summary>" + html_escape(name) + " (" + std::to_string(shown.size()) +
                      " characters)</summary><pre>" + html_escape(shown) + "</pre></details>\n";
        else
            rows += "<tr><th>" + html_escape(name) + "</th><td>" + html_escape(shown) + "</td></tr>\n";
    }
    return (rows.empty() ? "" : "<table class=\"facts\">\n" + rows + "</table>\n") + folded;
}

std::string colour_bar(double low, double high, const std::string& units)
{
    std::string stops;
    for (int i = 0; i <= 8; ++i) {
        const Rgb c = viridis(i / 8.0);
        stops += (i ? ", " : "") + hex_colour(c[0], c[1], c[2]) + " " + std::to_string(i * 100 / 8) + "%";
    }
    return "<div class=\"bar\" style=\"background: linear-gradient(to right, " + stops + ")\"></div>\n"
           "<div class=\"bar-labels\"><span>" + html_number(low) + "</span><span>" + html_escape(units) +
           "</span><span>" + html_number(high) + "</span></div>\n";
}

std::string legend(const std::vector<double>& categories, const DisplayRule& rule)
{
    std::string items;
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const Rgb c = category_colour(static_cast<int>(i));
        std::string label = html_number(categories[i]);
        if (rule.scaled)
            label += " (" + html_number(physical(rule, categories[i])) + (rule.units.empty() ? "" : " " + rule.units) + ")";
        items += "<li><span class=\"swatch\" style=\"background:" + hex_colour(c[0], c[1], c[2]) + "\"></span>" +
                 html_escape(label) + "</li>";
    }
    return "<ul class=\"legend\">" + items + "</ul>\n";
}

std::string shape_of(const PlannedFile& f)
{
    std::string shape;
    for (std::size_t i = 0; i < f.dim_names.size() && i < f.report_sizes.size(); ++i)
        shape += (i ? " &times; " : "") + html_escape(f.dim_names[i]) + "=" + std::to_string(f.report_sizes[i]);
    return shape.empty() ? "scalar" : shape;
}

std::string quicklook_figure(const Entry& e, const std::map<std::string, AttributeValue>& q, const DisplayRule& rule)
{
    const std::string png = text_of(q, "quicklook");
    const std::vector<double> pixels = numbers_of(q, "pixels");
    if (png.empty() || pixels.size() != 2)
        return {};
    const PlannedFile& f = e.file;
    const double longest = std::max(pixels[0], pixels[1]);
    const int zoom = std::max(1, static_cast<int>(256 / std::max(longest, 1.0)));
    std::string slice;
    const std::size_t leading = f.kind == FileKind::image ? 0 : f.dims.size() >= 2 ? f.dims.size() - 2 : 0;
    for (std::size_t i = 0; i < leading; ++i)
        slice += (i ? ", " : "") + html_escape(f.dim_names[i]) + "=0";
    double block = 1;
    number_of(q, "block", block);
    std::string caption = slice.empty() ? "" : "first slice (" + slice + "); ";
    caption += block > 1 ? "each pixel the mean of up to " + html_number(block) + " &times; " + html_number(block) + " values"
                         : "one pixel per value";
    const std::string colours = text_of(q, "colours");
    const std::string from = text_of(q, "range_from");
    if (colours == "viridis")
        caption += from == "valid_range" ? "; colours from valid_range" : "; colours from the 2nd to 98th percentile";
    else if (colours == "categories")
        caption = (slice.empty() ? "" : "first slice (" + slice + "); ") + std::string("one value per pixel block, in categories");
    else
        caption += "; the image's own " + std::string(colours == "palette" ? "palette" : colours == "rgb" ? "colours" : "grey levels");
    std::string html = "<figure><img src=\"" + url_encode(png) + "\" width=\"" +
                       std::to_string(static_cast<long>(pixels[1]) * zoom) + "\" height=\"" +
                       std::to_string(static_cast<long>(pixels[0]) * zoom) + "\" alt=\"quick-look of " +
                       html_escape(f.output) + "\"><figcaption>" + caption + "</figcaption></figure>\n";
    const std::vector<double> range = numbers_of(q, "colour_range");
    if (colours == "viridis" && range.size() == 2)
        html += colour_bar(range[0], range[1], rule.units);
    if (colours == "categories")
        html += legend(numbers_of(q, "categories"), rule);
    return html;
}

std::string file_section(const Entry& e, ScaleConvention convention)
{
    const PlannedFile& f = e.file;
    const DisplayRule rule = display_rule(f.attributes, convention);
    const std::map<std::string, AttributeValue> attributes = read_attributes(f.attributes);
    const std::map<std::string, AttributeValue> q = read_attributes(e.quicklook);
    std::string html = "<section class=\"file\" id=\"" + html_escape(url_encode(f.output)) + "\">\n<h3>";
    html += e.outcome == Outcome::written ? "<a href=\"" + url_encode(f.output) + "\">" + html_escape(f.output) + "</a>"
                                          : html_escape(f.output);
    html += "</h3>\n<div class=\"row\"><div>\n<table class=\"facts\">\n";
    const auto row = [&html](const std::string& name, const std::string& value) {
        if (!value.empty())
            html += "<tr><th>" + name + "</th><td>" + value + "</td></tr>\n";
    };
    row("type", f.inquiry_failed ? "" : html_escape(number_type_name(f.number_type)));
    row("shape", shape_of(f));
    std::string groups;   // the Vgroups it lies in: what tells same-named data sets apart
    for (const std::string& g : f.groups)
        groups += (groups.empty() ? "" : " / ") + html_escape(g);
    row("Vgroups", groups);
    row("units", html_escape(rule.units));
    double v = 0;
    row("scale_factor", number_of(attributes, "scale_factor", v));
    row("add_offset", number_of(attributes, "add_offset", v));
    row("_FillValue", number_of(attributes, "_FillValue", v));
    if (rule.has_range)
        row("valid_range", html_number(rule.valid_min) + " to " + html_number(rule.valid_max));
    double valid = 0, fills = 0, invalid = 0, minimum = 0, maximum = 0, mean = 0;
    number_of(q, "valid", valid);
    number_of(q, "fills", fills);
    number_of(q, "invalid", invalid);
    if (e.outcome == Outcome::written && !q.empty()) {
        const std::string unit = rule.units.empty() ? "" : " " + html_escape(rule.units);
        if (!number_of(q, "minimum", minimum).empty()) {
            row("minimum", html_number(minimum) + unit);
            number_of(q, "maximum", maximum);
            row("maximum", html_number(maximum) + unit);
            number_of(q, "mean", mean);
            row("mean", html_number(mean) + unit);
        }
        const auto count = [](double n) { return std::to_string(static_cast<unsigned long long>(n)); };
        row("valid values", count(valid));
        row("fill values", count(fills));
        if (invalid > 0)
            row("outside valid_range or NaN", count(invalid));
    }
    html += "</table>\n";
    if (!attributes.empty())
        html += "<details><summary>attributes (" + std::to_string(attributes.size()) + ")</summary>\n" +
                attributes_table(f.attributes) + "</details>\n";
    if (e.outcome != Outcome::written) {
        const std::string line = outcome_line(e);
        html += "<p class=\"failed\">" + html_escape(line.empty() ? "not converted" : line) + "</p>\n";
    } else if (!q.empty() && valid == 0 && fills + invalid > 0) {
        html += "<p class=\"allfill\">all values are fill</p>\n";
    }
    html += "</div>\n";
    if (e.outcome == Outcome::written)
        html += "<div>\n" + quicklook_figure(e, q, rule) + "</div>\n";
    return html + "</div>\n</section>\n";
}

std::string page(const RunRecord& run)
{
    const ScaleConvention convention = run.convention;
    std::string name = run.options.input;
    if (const std::size_t slash = name.rfind('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                       html_escape(name) + "</title>\n<style>" + style + "</style>\n</head>\n<body>\n";
    const char* rule = convention == ScaleConvention::cf
                           ? "CF rule: physical = stored &times; scale_factor + add_offset"
                       : convention == ScaleConvention::divide
                           ? "dividing rule: physical = (stored &minus; add_offset) / scale_factor"
                           : "HDF4 rule: physical = scale_factor &times; (stored &minus; add_offset)";
    html += "<h1>" + html_escape(name) + "</h1>\n<p>Input file <code>" + html_escape(run.options.input) +
            "</code>; exit status " + std::to_string(run.status) + ". Physical values by the " + rule + ".</p>\n";
    if (!run.stopped.empty())
        html += "<p class=\"failed\">" + html_escape(run.stopped) + "</p>\n";
    if (!run.closing.empty())
        html += "<p>" + html_escape(run.closing) + "</p>\n";
    html += "<h2>File attributes</h2>\n" + attributes_table(run.globals_json) + "<h2>Output files</h2>\n";
    // A swath's or grid's lines appear when one of its files is on the page.
    std::set<int32> shown;
    for (const Entry& e : run.entries)
        if (e.is_file && e.selected)
            shown.insert(e.container);
    for (const Entry& e : run.entries) {
        if (!e.is_file && (e.container == -1 || shown.count(e.container)))
            html += "<pre>" + html_escape(e.text) + "</pre>\n";
        else if (e.is_file && e.selected)
            html += file_section(e, convention);
    }
    return html + "</body>\n</html>\n";
}

} // namespace

void write_html_page(RunRecord& run)
{
    if (!run.options.html)
        return;
    const std::string path = path_in(run.options.output_dir, "index.html");
    if (!write_whole_file(path_in(run.options.output_dir, ".index.html.partial"), path, page(run))) {
        const int error = errno;
        std::fprintf(run.out, "write page %s failed.\n", path.c_str());
        std::fflush(run.out);
        std::fprintf(run.err, "hdfraw: %s: %s\n", path.c_str(), std::strerror(error));
        if (run.status == 0)
            run.status = 1;
    }
}
