/*
 * Renders the run's index.html. It opens with the run's status and scaling rule, the overview, the
 * file attributes and the annotations. Then come every report line and selected file in the order
 * of run.entries. Each file section reads two attribute maps, the file's own attributes and the
 * statistics in its quick-look JSON, and turns them into a facts table, a frequent-values table
 * and a quick-look figure or line plot. A swath's or grid's heading is emitted once, before the
 * first of its lines or files, with the container's attributes and projection. write_html_page
 * writes the page only when the html option is set.
 */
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
#include "core/format.h"
#include "core/number_types.h"
#include "core/output_file.h"
#include "core/output_names.h"
#include "core/swath_dimension_maps.h"
#include "documents/document_file.h"
#include "documents/html_overview.h"
#include "documents/html_plot.h"
#include "documents/html_text.h"
#include "core/json_parts.h"
#include "documents/html_values.h"
#include "documents/report.h"
#include "documents/scale_text.h"

namespace {

// Quick-looks are scaled with pixelated rendering so that enlarged pixels stay sharp, over a
// checkerboard that shows through transparent pixels.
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
.referenced { color: #555; }
figure { margin: .5em 0; }
figure img { image-rendering: pixelated; border: 1px solid #ccc;
  background: repeating-conic-gradient(#eee 0 25%, #fff 0 50%) 0 0 / 16px 16px; }
.bar { height: 14px; width: 256px; border: 1px solid #999; }
.bar-labels { display: flex; justify-content: space-between; gap: .4em; width: 258px; font-size: 12px; }
.bar-units { width: 258px; text-align: center; font-size: 12px; }
ul.legend { list-style: none; padding: 0; margin: .3em 0; }
ul.legend li { display: inline-block; margin-right: 1em; }
ul.contents { columns: 2; }
.gallery { display: flex; flex-wrap: wrap; gap: .4em; align-items: flex-end; }
.gallery img { border: 1px solid #ccc; image-rendering: pixelated;
  background: repeating-conic-gradient(#eee 0 25%, #fff 0 50%) 0 0 / 8px 8px; }
pre.legend-text { max-width: 40em; white-space: pre-wrap; }
.swatch { display: inline-block; width: 12px; height: 12px; border: 1px solid #666; vertical-align: middle; margin-right: .3em; }
)";

// Returns the first value formatted for the page, or "" when it is missing. out is written only
// when the value is found, so callers preset their default (along = -1, block = 1).
std::string number_of(const std::map<std::string, AttributeValue>& values, const std::string& name, double& out)
{
    const auto found = values.find(name);
    if (found == values.end() || found->second.numbers.empty())
        return {};
    out = found->second.numbers.front();
    return html_value(found->second, 0);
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
            // Numeric values are listed in full, separated by commas.
            for (std::size_t i = 0; i < value.numbers.size(); ++i)
                shown += (i ? ", " : "") + html_value(value, i);
        }
        // Texts over 200 characters or with a line break are folded into a details block after the
        // table, so long ECS metadata does not swamp it.
        if (shown.size() > 200 || shown.find('\n') != std::string::npos)
            folded += "<details><summary>" + html_escape(name) + " (" + std::to_string(shown.size()) +
                      " characters)</summary><pre>" + html_escape(shown) + "</pre></details>\n";
        else
            rows += "<tr><th>" + html_escape(name) + "</th><td>" + html_escape(shown) + "</td></tr>\n";
    }
    return (rows.empty() ? "" : "<table class=\"facts\">\n" + rows + "</table>\n") + folded;
}

// The bar of the colours, labelled at its ends and quarters with the values there.
std::string colour_bar(const std::vector<double>& labels, const std::string& units)
{
    std::string stops;
    // Nine viridis stops at 0, 12, 25, 37 ... 100 percent (integer division) draw the gradient.
    for (int i = 0; i <= 8; ++i) {
        const Rgb c = viridis(i / 8.0);
        stops += (i ? ", " : "") + hex_colour(c[0], c[1], c[2]) + " " + std::to_string(i * 100 / 8) + "%";
    }
    std::string spans;
    for (const double v : labels)   // four digits: the labels are the values at percentiles, and must fit
        spans += "<span>" + (std::isfinite(v) ? format("%.4g", v) : html_number(v)) + "</span>";
    return "<div class=\"bar\" style=\"background: linear-gradient(to right, " + stops + ")\"></div>\n"
           "<div class=\"bar-labels\">" + spans + "</div>\n" +
           (units.empty() ? "" : "<div class=\"bar-units\">" + html_escape(units) + "</div>\n");
}

std::string legend(const std::vector<double>& categories, const DisplayRule& rule)
{
    std::string items;
    for (std::size_t i = 0; i < categories.size(); ++i) {
        const Rgb c = category_colour(static_cast<int>(i));
        // A category below 9e15 in size prints as a plain integer; larger ones go through
        // html_number.
        std::string label = std::fabs(categories[i]) < 9e15 ? format("%.0f", categories[i]) : html_number(categories[i]);
        // With a scaling rule, the physical value and the units follow in parentheses.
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
    // Stops at the shorter of the names and the sizes; a file with neither reads "scalar".
    for (std::size_t i = 0; i < f.dim_names.size() && i < f.report_sizes.size(); ++i)
        shape += (i ? " &times; " : "") + html_escape(f.dim_names[i]) + "=" + std::to_string(f.report_sizes[i]);
    return shape.empty() ? "scalar" : shape;
}

// The dimensions not shown, at index 0, as the caption names them: "Band=0, Time=0".
std::string slice_of(const PlannedFile& f, const std::vector<double>& shown)
{
    std::string slice;
    // shown holds dimension indexes as doubles, as the statistics store them. With dimensions
    // Band, Time, Y, X and shown {2, 3}, the result is "Band=0, Time=0".
    for (std::size_t i = 0; i < f.dims.size(); ++i) {
        if (std::find(shown.begin(), shown.end(), static_cast<double>(i)) != shown.end())
            continue;
        // A dimension without a name is called by its index.
        slice += (slice.empty() ? "" : ", ") + html_escape(i < f.dim_names.size() ? f.dim_names[i] : "dimension " + std::to_string(i)) + "=0";
    }
    return slice;
}

std::string line_figure(const Entry& e, const std::map<std::string, AttributeValue>& q, const DisplayRule& rule)
{
    double along = -1;
    // along stays -1 when the statistics hold no line plot; an index outside the dimensions
    // likewise gives no figure.
    number_of(q, "line_dimension", along);
    const PlannedFile& f = e.file;
    if (along < 0 || along >= static_cast<double>(f.dims.size()))
        return {};
    const auto k = static_cast<std::size_t>(along);
    LinePlot plot;
    plot.low = numbers_of(q, "line_low");
    plot.high = numbers_of(q, "line_high");
    // A block above 1 means each point sums up that many values, which the caption then states.
    number_of(q, "line_length", plot.length);
    number_of(q, "line_block", plot.block);
    plot.dimension = k < f.dim_names.size() ? f.dim_names[k] : "dimension " + std::to_string(k);
    plot.units = rule.units;
    const std::string slice = slice_of(f, {along});
    return "<figure>" + line_plot_svg(plot) + "<figcaption>" + (slice.empty() ? "" : "first slice (" + slice + "); ") +
           "the lowest and highest valid value " + (plot.block > 1 ? "of each " + html_number(plot.block) + " values" : "at each index") +
           " along " + html_escape(plot.dimension) + "; gaps where there is none" +
           (rule.has_range ? " (valid_range decides which values are valid)" : "") + "</figcaption></figure>\n";
}

std::string quicklook_figure(const Entry& e, const std::map<std::string, AttributeValue>& q, const DisplayRule& rule)
{
    const std::string png = text_of(q, "quicklook");
    const std::vector<double> pixels = numbers_of(q, "pixels");
    // Without a PNG, the statistics may hold a line plot instead.
    if (png.empty() || pixels.size() != 2)
        return line_figure(e, q, rule);
    const PlannedFile& f = e.file;
    const double longest = std::max(pixels[0], pixels[1]);
    // An integer zoom of at least 1 enlarges small quick-looks towards 256 pixels: pixels [100,
    // 60] give zoom 2 and a 120 by 200 image.
    const int zoom = std::max(1, static_cast<int>(256 / std::max(longest, 1.0)));
    std::vector<double> shown = numbers_of(q, "dimensions");
    // Without a stored list, the shown plane is the last two dimensions.
    if (shown.empty() && f.dims.size() >= 2)
        shown = {static_cast<double>(f.dims.size() - 2), static_cast<double>(f.dims.size() - 1)};
    if (f.kind == FileKind::image)
        shown = {0, 1, 2};   // an image's components are its colours
    const std::string slice = slice_of(f, shown);
    double block = 1;
    number_of(q, "block", block);
    const std::string sliced = slice.empty() ? "" : "first slice (" + slice + "); ";
    std::string caption = sliced;
    caption += block > 1 ? "each pixel the mean of up to " + html_number(block) + " &times; " + html_number(block) + " values"
                         : "one pixel per value";
    const std::string colours = text_of(q, "colours");
    const std::string from = text_of(q, "range_from");
    const std::string validity = rule.has_range ? "; valid_range decides which values are valid" : "";
    // The caption follows how the colours were chosen; for categories and frequent it replaces the
    // block-mean text, since those show one value per block.
    if (colours == "viridis")
        caption += (from == "percentiles"       ? "; colours by the shown valid values' percentiles, the bar's ends at the 2nd "
                                                  "to 98th percentile, its labels at the 2nd, 26th, 50th, 74th and 98th"
                    : from == "distinct_values" ? "; colours by the percentiles of the shown distinct valid values (a few values "
                                                  "fill most pixels), the bar's ends at the 2nd to 98th percentile of them"
                                                : "") + validity;
    else if (colours == "categories")
        caption = sliced + "one value per pixel block, in categories" + validity;
    else if (colours == "frequent")
        caption = sliced + "one value per pixel block (its first valid value): the most frequent values in colours of "
                           "their own (the table), the others grey" + validity;
    else
        caption += "; the image's own " + std::string(colours == "palette" ? "palette" : colours == "rgb" ? "colours" : "grey levels");
    // pixels is [rows, columns], so the width comes from pixels[1].
    std::string html = "<figure><img src=\"" + url_encode(png) + "\" width=\"" +
                       std::to_string(static_cast<long>(pixels[1]) * zoom) + "\" height=\"" +
                       std::to_string(static_cast<long>(pixels[0]) * zoom) + "\" alt=\"quick-look of " +
                       html_escape(f.output) + "\"><figcaption>" + caption + "</figcaption></figure>\n";
    const std::vector<double> labels = numbers_of(q, "colour_labels");
    // The colour bar belongs only to viridis, the legend only to categories.
    if (colours == "viridis" && !labels.empty())
        html += colour_bar(labels, rule.units);
    if (colours == "categories")
        html += legend(numbers_of(q, "categories"), rule);
    return html;
}

// `netcdf`: with --no-dat, "PATH as VARIABLE" where its values went, its .dat file gone.
std::string file_section(const Entry& e, const std::string& run_input, const std::string& netcdf)
{
    // The facts table, the values table and the attributes make the left column, and the
    // quick-look the right, within one flex row.
    const PlannedFile& f = e.file;
    const DisplayRule rule = display_rule(f);
    const std::map<std::string, AttributeValue> attributes = read_attributes(f.attributes);
    const std::map<std::string, AttributeValue> q = read_attributes(e.quicklook);
    std::string html = "<section class=\"file\" id=\"" + html_escape(section_id(f)) + "\">\n<h3>";
    // The heading links to the output only when it was written and its values were not moved into
    // the netCDF file, so that there is a file to open.
    html += e.outcome == Outcome::written && netcdf.empty() ? "<a href=\"" + url_encode(f.output) + "\">" + html_escape(f.output) + "</a>"
                                          : html_escape(f.output);
    html += "</h3>\n<div class=\"row\"><div>\n<table class=\"facts\">\n";
    // An empty value drops its row, so optional facts need no checks of their own.
    const auto row = [&html](const std::string& name, const std::string& value) {
        if (!value.empty())
            html += "<tr><th>" + name + "</th><td>" + value + "</td></tr>\n";
    };
    row("netCDF", netcdf.empty() ? "" : "in " + html_escape(netcdf));
    // A file whose inquiry failed has no number type to name.
    row("type", f.inquiry_failed ? "" : html_escape(number_type_name(f.number_type)));
    row("shape", shape_of(f));
    std::string groups;   // the Vgroups it lies in: what tells same-named data sets apart
    for (const std::string& g : f.groups)
        groups += (groups.empty() ? "" : " / ") + html_escape(g);
    row("Vgroups", groups);
    row("units", html_escape(rule.units));
    SwathGeolocation swath;
    // Only a computed swath geolocation file explains its scan rows.
    if (f.kind == FileKind::geolocation && unpack_swath_geolocation(f.geolocation, swath))
        row("scan rows", (swath.scan_rows > 0 ? std::to_string(swath.scan_rows) : std::string("none")) + " (" +
                             html_escape(scan_rows_reason(swath.scans(), f.dim_names.empty() ? "" : f.dim_names[0])) + ")");
    double v = 0;
    // v only receives the number; the rows show the formatted text.
    row("scale_factor", number_of(attributes, "scale_factor", v));
    row("add_offset", number_of(attributes, "add_offset", v));
    row("_FillValue", number_of(attributes, "_FillValue", v));
    // A missing-value row appears for a missing value, or for a fill value that no _FillValue
    // attribute already shows.
    if (rule.has_missing || (rule.has_fill && !attributes.count("_FillValue")))
        row("missing value", html_number(rule.has_missing ? rule.missing : rule.fill));
    if (!f.scale_source.empty())
        row("physical values", file_rule_html(rule, f.scale_source));
    if (rule.has_range) {
        const auto range = attributes.find("valid_range");
        const bool pair = range != attributes.end() && range->second.numbers.size() == 2;
        // min and max order the physical bounds, which a decreasing scaling would swap.
        row("valid_range", (pair ? html_value(range->second, 0) + " to " + html_value(range->second, 1)
                                 : html_number(rule.valid_min) + " to " + html_number(rule.valid_max)) +
                               (rule.scaled ? " (physical " + html_number(std::min(physical(rule, rule.valid_min), physical(rule, rule.valid_max))) +
                                                  " to " + html_number(std::max(physical(rule, rule.valid_min), physical(rule, rule.valid_max))) + ")"
                                            : std::string()));
    }
    // All counts stay 0 when the statistics lack them.
    double valid = 0, fills = 0, invalid = 0, nans = 0, minimum = 0, maximum = 0, mean = 0;
    number_of(q, "valid", valid);
    number_of(q, "fills", fills);
    number_of(q, "invalid", invalid);
    number_of(q, "nans", nans);
    // A data set referenced in place has its values read for the page all the same.
    const bool values = e.outcome == Outcome::written || e.outcome == Outcome::referenced;
    if (values && !q.empty()) {
        const std::string unit = rule.units.empty() ? "" : " " + html_escape(rule.units);
        // Whole extremes (an integer field's, unscaled) in full: a date of 19970701 is no 1.99707e+07.
        if (const std::string low = number_of(q, "minimum", minimum); !low.empty()) {
            row("minimum", low + unit);
            row("maximum", number_of(q, "maximum", maximum) + unit);
            double bins = 0, wrapped = 0;
            // The longitude bins decide the mean: across the antimeridian the stored wrapped mean
            // is shown, and around the globe none.
            const LongitudeArc arc = number_of(q, "longitude_bins", bins).empty() ? LongitudeArc::none
                                                                                   : longitude_arc(static_cast<std::uint64_t>(bins));
            if (arc == LongitudeArc::across_antimeridian && !number_of(q, "mean_across_antimeridian", wrapped).empty())
                row("mean", html_number(wrapped) + unit + " (across the antimeridian: of the longitudes counted 0 to 360)");
            else if (arc == LongitudeArc::around)
                row("mean", "none: the longitudes go around the globe");
            else if (!number_of(q, "mean", mean).empty())   // none for bit fields and classes
                row("mean", html_number(mean) + unit);
            const std::vector<double> p = numbers_of(q, "percentiles");
            // Percentiles computed from samples are marked as such.
            const bool sampled = text_of(q, "percentiles_of") == "samples";
            if (p.size() == 2)
                row("2nd, 98th percentile", html_number(p[0]) + ", " + html_number(p[1]) + unit + (sampled ? " (of samples)" : ""));
        }
        // Counts print as integers, though the statistics hold them as doubles.
        const auto count = [](double n) { return std::to_string(static_cast<unsigned long long>(n)); };
        row("valid values", count(valid));
        row("fill values", count(fills));
        if (nans > 0)
            row("NaN values", count(nans));
        if (invalid > 0)
            row("outside valid_range or infinite", count(invalid));
    }
    html += "</table>\n";
    if (values)
        html += frequent_values_table(json_member_text(e.quicklook, "frequent"), valid, rule);
    if (!attributes.empty())
        html += "<details><summary>attributes (" + std::to_string(attributes.size()) + ")</summary>\n" +
                attributes_table(f.attributes) + "</details>\n";
    // One status line at most: referenced, failed (outcome_line or "not converted"), or, for a
    // written file without a valid value, which kind of invalid it has.
    if (e.outcome == Outcome::referenced) {
        html += "<p class=\"referenced\">referenced in place in " + html_escape(run_input) + ": no file of its own</p>\n";
    } else if (e.outcome != Outcome::written) {
        const std::string line = outcome_line(e);
        html += "<p class=\"failed\">" + html_escape(line.empty() ? "not converted" : line) + "</p>\n";
    } else if (!q.empty() && valid == 0 && fills + invalid + nans > 0) {
        // With no NaN, only fill or out-of-range values remain, reported as all fill; with no fill
        // or out-of-range values, all NaN; otherwise a mix.
        const char* none = nans == 0 ? "all values are fill" : fills + invalid == 0 ? "all values are NaN" : "no valid value";
        html += "<p class=\"allfill\">" + std::string(none) + "</p>\n";
    }
    html += "</div>\n";
    if (values)
        html += "<div>\n" + quicklook_figure(e, q, rule) +
                (json_member_text(e.quicklook, "frequent").empty() ? "" : legend_text(f.attributes)) + "</div>\n";
    return html + "</div>\n</section>\n";
}

std::string page(const RunRecord& run)
{
    // The title is the input's base name: data/x.hdf gives x.hdf.
    std::string name = run.options.input;
    if (const std::size_t slash = name.rfind('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                       html_escape(name) + "</title>\n<style>" + style + "</style>\n</head>\n<body>\n";
    const std::string rule = rule_formula_html(run.options.scale_convention);
    html += "<h1>" + html_escape(name) + "</h1>\n<p>Input file <code>" + html_escape(run.options.input) +
            "</code>; exit status " + std::to_string(run.status) + ". Physical values by the " + rule + ".</p>\n";
    if (!run.stopped.empty())
        html += "<p class=\"failed\">" + html_escape(run.stopped) + "</p>\n";
    if (!run.closing.empty())
        html += "<p>" + html_escape(run.closing) + "</p>\n";
    html += page_overview(run);
    html += "<h2>File attributes</h2>\n" + attributes_table(run.globals_json) + annotations_html(run) + "<h2>Output files</h2>\n";
    // A swath's or grid's lines appear when one of its files is on the page, under the heading of its
    // entry in the contents.
    std::map<int32, ContentsGroup> groups;
    for (const Entry& e : run.entries)
        if (e.is_file && e.selected && !groups.count(e.container))
            groups[e.container] = contents_group(e);
    // containers_json is a comma-separated list of objects; bracketing it lets json_items split
    // it, and a container index then selects its object.
    const std::vector<std::string> containers = json_items("[" + run.containers_json + "]");
    std::set<std::string> headed;
    // Emits a container's heading the first time any of its lines or files comes up; headed makes
    // repeats give nothing, as do containers with no shown file.
    const auto heading = [&](int32 container) {
        const auto g = groups.find(container);
        if (g == groups.end() || !headed.insert(g->second.id).second)
            return std::string();
        std::string h = "<h2 id=\"" + html_escape(g->second.id) + "\">" + html_escape(g->second.title) + "</h2>\n";
        // Only real container indexes have attributes and a projection in containers_json.
        if (container >= 0 && static_cast<std::size_t>(container) < containers.size()) {
            const std::string attributes = json_member_text(containers[static_cast<std::size_t>(container)], "attributes");
            const std::size_t count = json_members(attributes).size();
            if (count > 0)
                h += "<details><summary>attributes (" + std::to_string(count) + ")</summary>\n" + attributes_table(attributes) +
                     "</details>\n";
            h += projection_line(containers[static_cast<std::size_t>(container)]);
        }
        return h;
    };
    for (const Entry& e : run.entries) {
        // Report lines appear when they belong to no container (-1) or to one with a shown file;
        // lines of containers without selected files are dropped.
        if (!e.is_file && (e.container == -1 || groups.count(e.container))) {
            html += heading(e.container) + "<pre>" + html_escape(e.text) + "</pre>\n";
        } else if (e.is_file && e.selected) {
            // The entry's index, taken from its address within run.entries, keys the netCDF
            // variable map; this needs the entries stored contiguously.
            const auto variable = run.netcdf_variables.find(static_cast<std::size_t>(&e - run.entries.data()));
            // With --no-dat, a written file whose values went into the netCDF file has no .dat
            // file of its own, so its section names the variable instead of linking.
            const bool moved = run.options.no_dat && variable != run.netcdf_variables.end() && e.outcome == Outcome::written;
            html += heading(e.container) +
                    file_section(e, run.options.input, moved ? run.options.netcdf + " as " + variable->second : "");
        }
    }
    return html + "</body>\n</html>\n";
}

} // namespace

void write_html_page(RunRecord& run)
{
    // Nothing is written unless the page was asked for.
    if (!run.options.html)
        return;
    write_document(run, "page", path_in(run.options.output_dir, "index.html"), page(run));
}
