/*
 * Cuts a swath geolocation file's rows into ranges of whole scans, at most one range per worker.
 * It returns nothing whenever cutting is impossible or too small to pay off.
 */
#include "core/pair_parts.h"

#include <algorithm>

#include "core/swath_dimension_maps.h"

std::vector<FilePart> split_geolocation_pair(const PlannedFile& file, int workers, std::uint64_t from_pixels)
{
    SwathGeolocation g;
    if (workers < 2 || file.kind != FileKind::geolocation || file.inquiry_failed || file.dims.size() != 2 ||
        file.dims[0] <= 0 || file.dims[1] <= 0 || !unpack_swath_geolocation(file.geolocation, g))
        return {};
    const std::uint64_t pixels = static_cast<std::uint64_t>(file.dims[0]) * static_cast<std::uint64_t>(file.dims[1]);
    if (pixels < from_pixels)
        return {};
    // Without scans every row stands alone: a row is a scan of one.
    const std::int64_t scan = g.scan_rows > 0 ? g.scan_rows : 1;
    const std::int64_t rows = file.dims[0];
    // This rounds up, so a partial last scan still counts: 2030 rows in scans of 10 give 203
    // scans.
    const std::int64_t scans = (rows + scan - 1) / scan;
    if (scans < 2)
        return {};
    const std::int64_t parts = std::min<std::int64_t>(scans, workers);
    std::vector<FilePart> cut;
    for (std::int64_t p = 0; p < parts; ++p) {
        // Scan boundaries are spread evenly and then turned back into rows. With 203 scans and 4
        // parts, the ranges are rows 0-500, 500-1010, 1010-1520 and 1520-2030.
        const std::int64_t from = scans * p / parts * scan;
        const std::int64_t to = std::min<std::int64_t>(scans * (p + 1) / parts * scan, rows);
        cut.push_back({0, static_cast<int32>(from), static_cast<int32>(to - from)});
    }
    return cut;
}
