// The rows of a geolocation pair cut for several workers: whole scans, every row once, in order.
#include "core/pair_parts.h"

#include <gtest/gtest.h>

#include "core/swath_dimension_maps.h"

namespace {

PlannedFile geolocation_file(int32 rows, int32 columns, int32 scan_rows)
{
    SwathGeolocation g;
    g.scan_rows = scan_rows;
    g.along.data_size = rows;
    g.across.data_size = columns;
    PlannedFile f;
    f.kind = FileKind::geolocation;
    f.number_type = DFNT_FLOAT32;
    f.dims = {rows, columns};
    f.geolocation = pack_swath_geolocation(g);
    return f;
}

TEST(PairParts, RangesAreWholeScansCoveringEveryRowOnce)
{
    struct Case {
        int32 rows, columns, scan_rows;
        int workers;
        std::uint64_t from_pixels;
        std::vector<std::pair<int32, int32>> parts;   // first, count
    };
    const std::vector<Case> cases = {
        {2030, 1354, 10, 1, 1, {}},                                   // one worker: not cut
        {2030, 1354, 10, 4, 1ull << 40, {}},                          // too small to be worth it
        {10, 7, 10, 4, 1, {}},                                        // a single scan
        {10, 7, 0, 3, 1, {{0, 3}, {3, 3}, {6, 4}}},                   // no scans: rows
        {10, 7, 3, 8, 1, {{0, 3}, {3, 3}, {6, 3}, {9, 1}}},           // at most a part a scan; a short last scan
        {2030, 1354, 10, 2, 1ull << 18, {{0, 1010}, {1010, 1020}}},  // MODIS 1 km: 203 scans of 10
        {2030, 1354, 10, 3, 1ull << 18, {{0, 670}, {670, 680}, {1350, 680}}},
    };
    for (const Case& c : cases) {
        const std::vector<FilePart> parts =
            split_geolocation_pair(geolocation_file(c.rows, c.columns, c.scan_rows), c.workers, c.from_pixels);
        std::vector<std::pair<int32, int32>> got;
        for (const FilePart& p : parts) {
            EXPECT_EQ(p.dim, 0);
            got.emplace_back(p.first, p.count);
        }
        EXPECT_EQ(got, c.parts) << c.rows << " rows, scans of " << c.scan_rows << ", " << c.workers << " workers";
    }
    PlannedFile field = geolocation_file(2030, 1354, 10);
    field.kind = FileKind::swath;
    EXPECT_TRUE(split_geolocation_pair(field, 4, 1).empty()) << "only geolocation files";
}

} // namespace
