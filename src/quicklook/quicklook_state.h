// What a quick-look gathers of a file's values while they are written: statistics of the valid
// values and the blocks of an image of one slice, at most 512 pixels on the long side.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/display_rule.h"
#include "core/planned_file.h"

/// No quick-look is larger on its long side: enough to see a granule's structure on a page, and a
/// quarter of the pixels (and of the time) of 1024.
constexpr std::uint32_t max_quicklook_pixels = 512;

struct Quicklook {
    bool active = false;           // the file's values are numbers this program reads
    bool image = false;            // it gets an image (rank 2 or more)
    bool raster = false;           // a raster image: shown in its own colours, sampled, not averaged
    int32 number_type = 0;
    std::size_t element = 0;
    DisplayRule rule;
    std::uint64_t slice_elements = 0;   // elements of the first slice of the leading dimensions
    std::uint64_t components = 1;       // a raster image's components, the last dimension
    std::uint64_t width = 0, height = 0, block = 1, out_width = 0, out_height = 0;
    // The picture's dimensions (rows, columns; for a line plot only the first), the others at index
    // 0. When they are not the last two, `picked` is set and the shown values are picked out of the
    // file's order by their element strides (see quicklook_slice.h) into `pack`.
    int row_dim = -1, column_dim = -1;
    bool picked = false;
    std::uint64_t row_stride = 1, column_stride = 1, picked_end = 0;
    std::vector<unsigned char> pack;
    // A line plot (rank 1, or a second-largest dimension of at most 8): the valid stored values'
    // lowest and highest per pixel column (NaN where a column has none) along dimension line_dim.
    bool line = false;
    int line_dim = -1;
    std::uint64_t line_stride = 1, line_length = 0, line_block = 1;
    std::vector<double> line_low, line_high;
    // A longitude field: which 10-degree bins from -180 hold a valid value (bit k: [-180 + 10k,
    // -170 + 10k)), the lowest at or east of 0 and the highest west of it, physical and in -180 to 180:
    // enough to tell a swath that crosses the antimeridian and its western and eastern ends.
    bool longitudes = false;
    std::uint64_t longitude_bins = 0;
    double east_lowest = 0, west_highest = 0;
    bool any_east = false, any_west = false;
    double wrapped_total = 0;           // the sum of its longitudes counted 0 to 360 (a mean across the
    std::uint64_t wrapped_count = 0;    // antimeridian), and their number
    // Stored values throughout: the display rule is linear, physical values follow at the end.
    std::vector<double> sum;            // per quick-look pixel: the sum of the valid values,
    std::vector<std::uint32_t> count;   // their number,
    std::vector<float> first;           // and the first valid value (per component for rasters; for
                                        // other files only while they may be shown as categories)
    // The values of the block row being gathered, per column, added to the blocks when another
    // block row's values come: columns [row_low, row_high) of block row row_line hold some.
    std::vector<double> row_sum;
    std::vector<std::uint32_t> row_count;
    std::uint64_t row_line = 0, row_low = 0, row_high = 0;
    std::uint64_t valid = 0, fills = 0, invalid = 0;   // fills: fill and missing values
    std::uint64_t nans = 0;                              // NaN values (never fill, never valid)
    double minimum = 0, maximum = 0, total = 0;
    std::uint64_t sample_stride = 1, countdown = 1;
    std::vector<double> samples;         // every sample_stride-th valid value, for percentiles
    bool has_percentiles = false;        // once settled: the 2nd and 98th percentile of the stored values
    double percentile_low = 0, percentile_high = 0;
    bool percentiles_sampled = false;    // of samples rather than of every value
    // Bit fields and classes: no mean, no percentiles; the most frequent valid stored values instead
    // (counted in the histogram for one- and two-byte types, in value_counts for four-byte ones).
    bool flags = false;
    std::vector<std::pair<double, std::uint64_t>> frequent;   // once settled: most frequent first
    std::uint64_t distinct_valid = 0;                         // once settled: distinct valid values
    std::unordered_map<std::int64_t, std::uint64_t> value_counts;
    bool too_many_values = false;        // more distinct four-byte values than are counted
    std::vector<double> distinct;        // distinct valid values of an integer field, up to one more than shown
    double last_distinct = std::numeric_limits<double>::quiet_NaN();
    // Values of one or two bytes: exact statistics in a loop the compiler vectorises, in integers
    // (index of the tables below: value minus the type's lowest); percentiles from a histogram of
    // every value; categories from a table of the values seen, until there are too many.
    std::int32_t small_low = 0, small_high = -1;   // the valid stored values, fill aside
    std::int32_t small_fill = 0, small_missing = 0;
    bool small_has_fill = false, small_has_missing = false;
    bool counted = false;                   // the tables below are kept
    std::vector<std::uint64_t> histogram;   // every value (the percentiles are exact), once settled
    std::vector<std::uint32_t> tallies;     // the counts while gathered, in
    std::size_t histogram_tables = 1;       // this many tables
    std::uint64_t tallied = 0;              // values counted in them
    std::uint64_t total_values = 0;         // the file's values
    double histogram_low = 0;
    std::vector<std::uint8_t> seen;
    bool tracking_distinct = false;
    std::uint64_t unscanned = 0;             // values observed since the table of seen values was last counted
    std::vector<std::uint8_t> valid_value;   // per such value: 1 when it is valid
    std::vector<std::uint8_t> palette;   // a raster image's own palette (256 x 3), when it has one
    // Once settled, a continuous image's colours: the physical values at 255 percentiles of its
    // pixels, from the 2nd to the 98th, ascending; a pixel takes the colour of its value's place.
    std::vector<double> colour_levels;
    bool levels_of_distinct = false;   // the levels are percentiles of the distinct values: ties were
                                       // too many for the values' own to spread the colours
};
