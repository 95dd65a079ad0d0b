/*
 * Turns a LinePlot's per-column lowest and highest values into inline SVG. line_plot_svg draws a
 * full-size band with value and axis labels; line_plot_thumbnail first merges columns down to at
 * most 48 and draws a 96 x 48 copy. Both take the range over columns whose low is not NaN and map
 * it onto the height with the highest value at the top. Both trace each unbroken run of valid
 * columns as one closed path. A single value, or no valid value, gets a flat line or a note
 * instead.
 */
#include "documents/html_plot.h"

#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "documents/html_text.h"

namespace {

// Pixel layout: a 512 x 160 drawing area, 70 in from the left for value labels and 10 from the
// top, with 40 below for axis labels; 10 more on the right makes the SVG 592 x 210.
constexpr double plot_width = 512, plot_height = 160, left = 70, top = 10, bottom = 40;

// Coordinates with one decimal, so 325.999 gives "326.0".
std::string at(double v) { return format("%.1f", v); }

} // namespace

std::string line_plot_svg(const LinePlot& plot)
{
    // Only columns present in both vectors are drawn; the range counts a column when its low is
    // not NaN.
    const std::size_t columns = std::min(plot.low.size(), plot.high.size());
    double lowest = INFINITY, highest = -INFINITY;
    for (std::size_t i = 0; i < columns; ++i)
        if (!std::isnan(plot.low[i]))
            lowest = std::min(lowest, plot.low[i]), highest = std::max(highest, plot.high[i]);
    const double width = left + plot_width + 10, height = top + plot_height + bottom;
    std::string svg = "<svg class=\"line\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + at(width) + "\" height=\"" +
                      at(height) + "\" viewBox=\"0 0 " + at(width) + " " + at(height) + "\" role=\"img\">\n";
    svg += "<rect x=\"" + at(left) + "\" y=\"" + at(top) + "\" width=\"" + at(plot_width) + "\" height=\"" +
           at(plot_height) + "\" fill=\"#fafafa\" stroke=\"#999\"/>\n";
    // lowest stays above highest (INFINITY against -INFINITY) only when no column had a valid low.
    const bool any = lowest <= highest;
    // span falls back to 1 so nothing divides by zero; y then puts every value at mid-height.
    const double span = highest > lowest ? highest - lowest : 1;
    // With three columns step is 256, so x gives 70, 326 and 582; a single column sits at the
    // middle, 326.
    const double step = columns > 1 ? plot_width / static_cast<double>(columns - 1) : 0;
    const auto x = [&](std::size_t i) { return left + (columns > 1 ? static_cast<double>(i) * step : plot_width / 2); };
    const auto y = [&](double v) {
        return highest > lowest ? top + plot_height * (1 - (v - lowest) / span) : top + plot_height / 2;
    };
    // Each run of columns with values is one band from its highest values back along its lowest; a
    // column without a valid value ends the run, so fill leaves a gap.
    std::string path;
    for (std::size_t i = 0; i < columns;) {
        if (std::isnan(plot.low[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < columns && !std::isnan(plot.low[end]))
            ++end;
        // Move to the run's first top point, follow the highs left to right, then the lows right
        // to left, and close back to the start.
        path += "M" + at(x(i)) + " " + at(y(plot.high[i]));
        for (std::size_t k = i; k < end; ++k)
            path += "L" + at(x(k)) + " " + at(y(plot.high[k]));
        for (std::size_t k = end; k-- > i;)
            path += "L" + at(x(k)) + " " + at(y(plot.low[k]));
        path += "Z";
        i = end;
    }
    if (!path.empty())
        svg += "<path d=\"" + path + "\" fill=\"#3b528b\" fill-opacity=\"0.35\" stroke=\"#3b528b\" stroke-width=\"1.2\" "
               "stroke-linejoin=\"round\" stroke-linecap=\"round\"/>\n";
    // A band of no height (one value throughout) or of single columns draws nothing of its own: the
    // flat line is drawn and named.
    if (any && highest == lowest)
        svg += "<line x1=\"" + at(left) + "\" y1=\"" + at(y(lowest)) + "\" x2=\"" + at(left + plot_width) + "\" y2=\"" +
               at(y(lowest)) + "\" stroke=\"#3b528b\" stroke-width=\"2\"/>\n";
    // s is inserted unescaped, so callers escape any text taken from the plot.
    const auto text = [&svg](double tx, double ty, const char* anchor, const std::string& s, bool vertical = false) {
        svg += "<text x=\"" + at(tx) + "\" y=\"" + at(ty) + "\" text-anchor=\"" + anchor + "\" font-size=\"11\"" +
               (vertical ? " transform=\"rotate(-90 " + at(tx) + " " + at(ty) + ")\"" : std::string()) + ">" + s + "</text>\n";
    };
    if (any && highest > lowest) {
        text(left - 4, top + 10, "end", html_escape(html_number(highest)));
        text(left - 4, top + plot_height, "end", html_escape(html_number(lowest)));
    } else if (any) {
        text(left + plot_width / 2, top + plot_height / 2 - 6, "middle", "constant " + html_escape(html_number(lowest)));
    } else {
        text(left + plot_width / 2, top + plot_height / 2, "middle", "no valid value");
    }
    // The x axis is labelled 0 to length - 1, held at 0 for an empty dimension.
    const double last = std::max(0.0, plot.length - 1);
    text(left, top + plot_height + 14, "start", "0");
    text(left + plot_width, top + plot_height + 14, "end", html_escape(html_number(last)));
    // The column width is named only when each column merges more than one value.
    text(left + plot_width / 2, top + plot_height + 32, "middle",
         html_escape(plot.dimension) + (plot.block > 1 ? " (per column " + html_number(plot.block) + " values)" : ""));
    text(14, top + plot_height / 2, "middle", html_escape(plot.units.empty() ? "value" : plot.units), true);
    return svg + "</svg>\n";
}

std::string line_plot_thumbnail(const LinePlot& plot)
{
    // At most 48 columns of the plot's, each the lowest and highest of those it merges.
    const std::size_t columns = std::min(plot.low.size(), plot.high.size());
    // merge is rounded up so at most 48 columns remain: 100 columns give merge 3 and 34 shown, 48
    // or fewer give merge 1, and 0 give none shown.
    const std::size_t merge = std::max<std::size_t>(1, (columns + 47) / 48), shown = (columns + merge - 1) / merge;
    std::vector<double> low(shown, NAN), high(shown, NAN);
    for (std::size_t i = 0; i < columns; ++i) {
        if (std::isnan(plot.low[i]))
            continue;
        // Columns i / merge share one shown column; its first valid value seeds both ends and
        // later ones widen them.
        double& a = low[i / merge];
        double& b = high[i / merge];
        a = std::isnan(a) ? plot.low[i] : std::min(a, plot.low[i]);
        b = std::isnan(b) ? plot.high[i] : std::max(b, plot.high[i]);
    }
    double lowest = INFINITY, highest = -INFINITY;
    for (std::size_t i = 0; i < shown; ++i)
        if (!std::isnan(low[i]))
            lowest = std::min(lowest, low[i]), highest = std::max(highest, high[i]);
    const double width = 96, height = 48, span = highest > lowest ? highest - lowest : 1;
    // A 2-pixel margin: x spans 2 to 94, y 2 (highest) to 46 (lowest).
    const auto x = [&](std::size_t i) { return shown > 1 ? 2 + static_cast<double>(i) * (width - 4) / static_cast<double>(shown - 1) : width / 2; };
    const auto y = [&](double v) { return highest > lowest ? 2 + (height - 4) * (1 - (v - lowest) / span) : height / 2; };
    std::string path;
    for (std::size_t i = 0; i < shown;) {
        if (std::isnan(low[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < shown && !std::isnan(low[end]))
            ++end;
        path += "M" + format("%.0f %.0f", x(i), y(high[i]));
        for (std::size_t k = i; k < end; ++k)
            path += "L" + format("%.0f %.0f", x(k), y(high[k]));
        for (std::size_t k = end; k-- > i;)
            path += "L" + format("%.0f %.0f", x(k), y(low[k]));
        path += "Z";
        i = end;
    }
    // Equal bounds give a line at mid-height 24; bounds still infinite mean nothing was valid and
    // give a note; the path comes after, so the band is drawn over the line.
    const std::string flat = lowest == highest ? "<line x1=\"2\" y1=\"24\" x2=\"94\" y2=\"24\" stroke=\"#3b528b\" stroke-width=\"2\"/>"
                             : lowest > highest ? "<text x=\"48\" y=\"28\" text-anchor=\"middle\" font-size=\"9\">no valid value</text>"
                                                : "";
    return "<svg class=\"thumb\" xmlns=\"http://www.w3.org/2000/svg\" width=\"96\" height=\"48\" viewBox=\"0 0 96 48\">"
           "<rect width=\"96\" height=\"48\" fill=\"#fafafa\" stroke=\"#ccc\"/>" + flat +
           (path.empty() ? std::string() : "<path d=\"" + path + "\" fill=\"#3b528b\" fill-opacity=\"0.35\" stroke=\"#3b528b\" "
                                           "stroke-linejoin=\"round\" stroke-linecap=\"round\"/>") +
           "</svg>";
}
