/*
 * Builds the head of the HTML page from the run record. It makes a granule table from the
 * planner's manifest member and a coverage table from the minimum and maximum statistics in each
 * latitude and longitude file's quick-look JSON. It adds a nested table of contents, a thumbnail
 * gallery and the annotations. contents_group and section_id produce the anchors that the page's
 * headings and file sections carry, so the links made here land on them. Each part returns an
 * empty string when it has nothing to show.
 */
#include "documents/html_overview.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include "core/attribute_values.h"
#include "core/swath_dimension_maps.h"
#include "documents/html_plot.h"
#include "documents/html_text.h"
#include "core/json_parts.h"
#include "documents/swath_bounds.h"

namespace {

std::string lower(std::string s)
{
    // The lambda takes unsigned char, so bytes above 0x7F reach tolower as valid values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Only selected files appear on the page, so only they count in the overview.
bool shown(const Entry& e) { return e.is_file && e.selected; }

// The value of a top-level manifest member the planner sent ("" when there is none).
std::string record_member(const RunRecord& run, const std::string& name)
{
    // Members are kept as "name":value text. The first one with this prefix wins, and the text
    // after the colon is returned: {...} for "granule":{...}.
    const std::string prefix = "\"" + name + "\":";
    for (const std::string& member : run.manifest_members)
        if (member.compare(0, prefix.size(), prefix) == 0)
            return member.substr(prefix.size());
    return {};
}

std::string granule_summary(const RunRecord& run)
{
    // With no granule member, or an empty object, the section is left out.
    const auto members = json_members(record_member(run, "granule"));
    if (members.empty())
        return {};
    std::string rows;
    for (const auto& [name, value] : members)
        rows += "<tr><th>" + html_escape(name) + "</th><td>" + html_escape(json_plain(value)) + "</td></tr>\n";
    return "<h2 id=\"granule\">Granule</h2>\n<table class=\"facts\">\n" + rows + "</table>\n";
}

// Latitude and longitude statistics of one swath or grid: its -g files' where it has them, else its
// own fields'.
struct Coverage {
    std::string title, id;
    std::map<std::string, AttributeValue> latitude, longitude;
    // Set once a computed -g file has supplied statistics; from then on the container's own fields
    // are ignored.
    bool from_files = false;
};

// Returns the statistic's first number and clears ok when it is missing. It never sets ok back to
// true, so one missing value among several calls spoils them all.
double first(const std::map<std::string, AttributeValue>& q, const char* name, bool& ok)
{
    const auto found = q.find(name);
    if (found == q.end() || found->second.numbers.empty()) {
        ok = false;
        return 0;
    }
    return found->second.numbers.front();
}

// Rounds to four decimals: 12.345678 to 12.3457.
std::string degrees(double v) { return html_number(std::round(v * 1e4) / 1e4); }

// The row of one swath or grid: south, north, west, east and what to say about them.
std::string coverage_row(const Coverage& c)
{
    bool ok = true;
    const double south = first(c.latitude, "minimum", ok), north = first(c.latitude, "maximum", ok);
    const double west = first(c.longitude, "minimum", ok), east = first(c.longitude, "maximum", ok);
    // When any of the four extremes is missing, this swath or grid is left out of the table.
    if (!ok)
        return {};
    std::string w = degrees(west), e = degrees(east), note;
    // Values outside -90 to 90 or -180 to 360 are not degrees; east may reach 360 so that
    // longitudes counted 0 to 360 pass.
    if (south < -90 || north > 90 || west < -180 || east > 360)
        note = "some values are no degrees of latitude or longitude";
    LongitudeSpread spread;
    // The antimeridian analysis runs only when the values look like degrees and the statistics
    // carry a longitude spread with bins.
    if (spread_from_statistics(c.longitude, spread) && spread.bins != 0 && note.empty()) {
        const LongitudeArc arc = longitude_arc(spread);
        if (arc.every) {
            w = "-180", e = "180", note = "every longitude";
        } else if (arc.crosses) {
            // The coarse note is stored first and then appended after the east value in the
            // sentence built below.
            if (arc.approximate) {
                w = std::to_string(static_cast<int>(arc.west)), e = std::to_string(static_cast<int>(arc.east));
                note = " (to within 10&deg;)";
            } else {
                w = degrees(arc.west), e = degrees(arc.east);
            }
            note = "crosses the antimeridian (180&deg;): from " + w + " eastwards to " + e + note +
                   "; warp it whole with gdalwarp -geoloc -t_srs \"" + warp_srs(arc) + "\"";
        }
    }
    // The first column links to the container's heading through contents_group's id.
    return "<tr><td><a href=\"#" + html_escape(c.id) + "\">" + html_escape(c.title) + "</a></td><td>" + degrees(south) +
           "</td><td>" + degrees(north) + "</td><td>" + w + "</td><td>" + e + "</td><td>" +
           (c.from_files ? "its -g files" : "its latitude and longitude fields") + (note.empty() ? "" : "; " + note) +
           "</td></tr>\n";
}

std::string coverage_table(const RunRecord& run)
{
    std::map<int32, Coverage> found;
    std::vector<int32> order;
    for (const Entry& e : run.entries) {
        const PlannedFile& f = e.file;
        // Files outside any swath or grid (container below 0) and files not written are skipped.
        if (!shown(e) || e.outcome != Outcome::written || e.container < 0)
            continue;
        const bool file = f.kind == FileKind::geolocation;
        if (!file && f.kind != FileKind::swath && f.kind != FileKind::grid)
            continue;
        const std::string name = lower(f.name);
        // Names compare case-insensitively, and the short forms lat and lon count too.
        const bool latitude = name == "latitude" || name == "lat", longitude = name == "longitude" || name == "lon";
        if (!latitude && !longitude)
            continue;
        // order keeps containers in the order of their first file; the map alone would sort them
        // by index.
        if (!found.count(e.container))
            order.push_back(e.container);
        Coverage& c = found[e.container];
        const ContentsGroup group = contents_group(e);
        c.title = group.title, c.id = group.id;
        if (c.from_files && !file)
            continue;   // the -g files cover the data, the fields only their own points
        // The first computed file discards whatever the container's fields supplied, so a pair
        // never mixes the two sources.
        if (file && !c.from_files)
            c.latitude.clear(), c.longitude.clear(), c.from_files = true;
        (latitude ? c.latitude : c.longitude) = read_attributes(e.quicklook);
    }
    std::string rows;
    for (int32 k : order)
        rows += coverage_row(found[k]);
    if (rows.empty())
        return {};
    return "<h2 id=\"coverage\">Coverage</h2>\n<table class=\"facts\">\n<tr><th>swath or grid</th><th>south</th>"
           "<th>north</th><th>west</th><th>east</th><th>from</th></tr>\n" + rows + "</table>\n";
}

std::string contents(const RunRecord& run)
{
    std::vector<ContentsGroup> groups;
    std::map<std::string, std::size_t> files;
    // Data sets by the Vgroups they lie in (CERES's "Cloud Layer - High" and "- Low"), each linking to
    // its first file; in the order they come.
    std::vector<std::string> paths;
    std::map<std::string, std::pair<std::size_t, std::string>> by_path;
    for (const Entry& e : run.entries) {
        if (!shown(e))
            continue;
        const ContentsGroup g = contents_group(e);
        // Counts the files of each group; a group's first file adds the group, which keeps
        // first-appearance order.
        if (files[g.id]++ == 0)
            groups.push_back(g);
        // Only plain data sets inside Vgroups get a sub-entry, keyed by their Vgroup names joined
        // with " / ".
        if (e.file.kind == FileKind::sds && !e.file.groups.empty()) {
            std::string path;
            for (const std::string& name : e.file.groups)
                path += (path.empty() ? "" : " / ") + name;
            auto& [count, first] = by_path[path];
            // The sub-entry links to the first data set of that path.
            if (count++ == 0)
                paths.push_back(path), first = section_id(e.file);
        }
    }
    if (groups.empty())
        return {};
    const auto count_text = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); };
    std::string items;
    for (const ContentsGroup& g : groups) {
        items += "<li><a href=\"#" + html_escape(g.id) + "\">" + html_escape(g.title) + "</a> (" + count_text(files[g.id]) + ")";
        // Vgroup paths nest only under the Data sets entry, the one group not tied to a container.
        if (g.id == "data-sets" && !paths.empty()) {
            items += "\n<ul>\n";
            for (const std::string& path : paths)
                items += "<li><a href=\"#" + html_escape(by_path[path].second) + "\">" + html_escape(path) + "</a> (" +
                         count_text(by_path[path].first) + ")</li>\n";
            items += "</ul>\n";
        }
        items += "</li>\n";
    }
    return "<h2 id=\"contents\">Contents</h2>\n<ul class=\"contents\">\n" + items + "</ul>\n";
}

std::string gallery(const RunRecord& run)
{
    std::string items;
    for (const Entry& e : run.entries) {
        // Referenced files are included because their values are read for the page too.
        if (!shown(e) || (e.outcome != Outcome::written && e.outcome != Outcome::referenced))
            continue;
        const auto q = read_attributes(e.quicklook);
        const auto png = q.find("quicklook");
        const auto pixels = q.find("pixels");
        const auto low = q.find("line_low"), high = q.find("line_high");
        // A line plot, when the statistics hold one, takes precedence over an image.
        if (low != q.end() && high != q.end()) {
            LinePlot plot;
            plot.low = low->second.numbers;
            plot.high = high->second.numbers;
            items += "<a href=\"#" + html_escape(section_id(e.file)) + "\" title=\"" + html_escape(e.file.output) + "\">" +
                     line_plot_thumbnail(plot) + "</a>\n";
            continue;
        }
        // Without a PNG name and a [rows, columns] pixel pair there is no thumbnail.
        if (png == q.end() || !png->second.is_text || pixels == q.end() || pixels->second.numbers.size() != 2)
            continue;
        const double h = pixels->second.numbers[0], w = pixels->second.numbers[1];
        // Scales the longer side to 96 pixels: pixels [300, 150] give zoom 0.32 and a 48 by 96
        // thumbnail. The 1.0 guards a zero size, and max(1L, ...) keeps each side at least one
        // pixel.
        const double zoom = 96 / std::max({h, w, 1.0});
        items += "<a href=\"#" + html_escape(section_id(e.file)) + "\" title=\"" + html_escape(e.file.output) +
                 "\"><img src=\"" + url_encode(png->second.text) + "\" width=\"" +
                 std::to_string(std::max(1L, std::lround(w * zoom))) + "\" height=\"" +
                 std::to_string(std::max(1L, std::lround(h * zoom))) + "\" alt=\"" + html_escape(e.file.output) + "\"></a>\n";
    }
    if (items.empty())
        return {};
    return "<h2 id=\"gallery\">Quick-looks</h2>\n<div class=\"gallery\">\n" + items + "</div>\n";
}

// Each item of the JSON array becomes its own preformatted block.
std::string text_list(const std::string& array)
{
    std::string out;
    for (const std::string& item : json_items(array))
        out += "<pre>" + html_escape(json_plain(item)) + "</pre>\n";
    return out;
}

} // namespace

ContentsGroup contents_group(const Entry& e)
{
    const PlannedFile& f = e.file;
    // The id depends only on the container index, so every file of one swath or grid shares one
    // heading.
    const std::string id = "container-" + std::to_string(e.container);
    switch (f.kind) {
    case FileKind::swath: return {id, "Swath " + f.container};
    case FileKind::grid: return {id, "Grid " + f.container};
    // A geolocation file is titled as a swath or a grid by what is_swath_geolocation finds in its
    // packed values.
    case FileKind::geolocation: return {id, (is_swath_geolocation(f.geolocation) ? "Swath " : "Grid ") + f.container};
    case FileKind::image: case FileKind::palette: return {id, "Raster images"};
    case FileKind::vdata: return {id, "Table " + f.container};
    case FileKind::point: return {id, "Point " + f.container};
    case FileKind::sds: break;
    }
    // All data sets share one group, whatever their container.
    return {"data-sets", "Data sets"};
}

// The URL-encoded output name serves both as the section's id and as the gallery's link target.
std::string section_id(const PlannedFile& f) { return url_encode(f.output); }

std::string page_overview(const RunRecord& run)
{
    return granule_summary(run) + coverage_table(run) + contents(run) + gallery(run);
}

std::string annotations_html(const RunRecord& run)
{
    // The member holds file_labels and file_descriptions arrays and an objects array whose items
    // carry kind, name, labels and descriptions.
    const std::string annotations = record_member(run, "annotations");
    if (annotations.empty())
        return {};
    std::string html = text_list(json_member_text(annotations, "file_labels")) +
                       text_list(json_member_text(annotations, "file_descriptions"));
    std::string rows;
    for (const std::string& object : json_items(json_member_text(annotations, "objects"))) {
        rows += "<tr><th>" + html_escape(json_plain(json_member_text(object, "kind")) + " " +
                                         json_plain(json_member_text(object, "name"))) + "</th><td>";
        for (const char* which : {"labels", "descriptions"})
            for (const std::string& text : json_items(json_member_text(object, which)))
                rows += "<pre>" + html_escape(json_plain(text)) + "</pre>";
        rows += "</td></tr>\n";
    }
    if (!rows.empty())
        html += "<table class=\"facts\">\n" + rows + "</table>\n";
    // A member with no texts at all still gives "".
    return html.empty() ? std::string() : "<h2 id=\"annotations\">Annotations</h2>\n" + html;
}
