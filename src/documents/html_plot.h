// The line plot of a file's quick-look on the page: inline SVG of the lowest and highest valid value
// per pixel column, gaps where a column has none.
#pragma once

#include <string>
#include <vector>

/// What a line plot shows: per column the lowest and highest value (NaN for none), `length` values
/// along the dimension `dimension` (each column `block` of them), the values in `units`.
struct LinePlot {
    std::vector<double> low, high;
    double length = 0, block = 1;
    std::string dimension, units;
};

/// The plot as an <svg> element (no script), with its axes labelled.
std::string line_plot_svg(const LinePlot& plot);

/// A small copy of the plot for the page's gallery: 96 x 48 pixels, no axes.
std::string line_plot_thumbnail(const LinePlot& plot);
