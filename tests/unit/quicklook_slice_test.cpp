// Which dimensions a quick-look shows, the shown values picked out of the file's order against plain
// index arithmetic, the line plot's columns, and fill values compared in the stored type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/attribute_values.h"
#include "core/hdf_libraries.h"
#include "quicklook/quicklook.h"
#include "quicklook/quicklook_image.h"
#include "quicklook/quicklook_slice.h"
#include "unit/quicklook_feeding.h"

namespace {

TEST(QuicklookSlice, TheTwoLargestDimensionsOrALine)
{
    struct Case {
        std::vector<int32> dims;
        bool line;
        int rows, columns, along;
    };
    const Case cases[] = {
        {{2030, 1354, 10}, false, 0, 1, -1},    // MOD35 Quality_Assurance
        {{6, 2030, 1354}, false, 1, 2, -1},     // MOD35 Cloud_Mask: the last two
        {{2030, 1354, 1}, false, 0, 1, -1},
        {{2, 8, 180, 1}, true, -1, -1, 2},      // CERES zonal means
        {{2, 1, 1, 1}, true, -1, -1, 0},
        {{300}, true, -1, -1, 0},
        {{20, 20, 20}, false, 1, 2, -1},        // ties: the later ones
        {{9, 40, 9}, false, 1, 2, -1},
        {{5, 2000}, true, -1, -1, 1},
        {{9, 9}, false, 0, 1, -1},
    };
    for (const Case& c : cases) {
        const PictureDimensions p = picture_dimensions(c.dims);
        EXPECT_EQ(p.line, c.line) << c.dims.size();
        EXPECT_EQ(p.rows, c.rows);
        EXPECT_EQ(p.columns, c.columns);
        EXPECT_EQ(p.along, c.along);
    }
}

// A slice that is not the last two dimensions gives the pixel blocks of plain index arithmetic, in
// any order of arrival and run length.
TEST(QuicklookSlice, PickedValuesAreTheSliceAtIndexZero)
{
    const std::vector<int32> dims = {2, 530, 3, 40, 4};   // shown: 530 x 40, the others at 0
    std::size_t total = 1;
    for (int32 d : dims)
        total *= static_cast<std::size_t>(d);
    std::vector<float> values(total);
    std::mt19937 random(5);
    for (float& v : values)
        v = std::uniform_real_distribution<float>(0, 100)(random);
    for (std::size_t i = 0; i < total; i += 17)
        values[i] = -1;   // fill
    for (bool shuffled : {false, true})
        for (std::size_t run : {std::size_t{1}, std::size_t{13}, std::size_t{4096}, total}) {
            Quicklook q;
            start_quicklook(q, field(DFNT_FLOAT32, dims, "{\"_FillValue\":-1}"));
            ASSERT_TRUE(q.image && q.picked);
            feed(q, values, shuffled, run, 3);
            ASSERT_EQ(q.block, 2u);
            std::vector<double> sum(q.sum.size(), 0.0);
            std::vector<std::uint32_t> count(q.count.size(), 0);
            for (std::size_t r = 0; r < 530; ++r)
                for (std::size_t c = 0; c < 40; ++c) {
                    const float v = values[((r * 3) * 40 + c) * 4];
                    if (v == -1)
                        continue;
                    const std::size_t o = (r / 2) * q.out_width + c / 2;
                    sum[o] += v;
                    ++count[o];
                }
            EXPECT_EQ(q.count, count) << shuffled << " " << run;
            for (std::size_t o = 0; o < sum.size(); ++o)
                ASSERT_NEAR(q.sum[o], sum[o], 1e-9 * std::max(1.0, sum[o]));
        }
}

TEST(QuicklookSlice, LinePlotColumnsHoldTheLowestAndHighestValidValue)
{
    // 2 x 8 x 1200 x 1: the line along the third dimension, three values per column, fill leaves gaps.
    const std::vector<int32> dims = {2, 8, 1200, 1};
    std::vector<std::int16_t> values(2 * 8 * 1200);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int16_t>(i >= 300 && i < 330 ? -9999 : static_cast<int>(i % 1000) - 500);
    Quicklook q;
    start_quicklook(q, field(DFNT_INT16, dims, "{\"_FillValue\":-9999,\"scale_factor\":-2}"));
    ASSERT_TRUE(q.line && !q.image);
    feed(q, values, true, 11, 3);
    const auto s = read_attributes(quicklook_json(q, ""));
    EXPECT_EQ(s.at("line_dimension").numbers.at(0), 2);
    EXPECT_EQ(s.at("line_block").numbers.at(0), 3);
    const std::vector<double>& low = s.at("line_low").numbers;
    const std::vector<double>& high = s.at("line_high").numbers;
    ASSERT_EQ(low.size(), 400u);
    for (std::size_t c = 0; c < 400; ++c) {
        double a = INFINITY, b = -INFINITY;
        for (std::size_t i = c * 3; i < c * 3 + 3; ++i)
            if (values[i] != -9999)
                a = std::min(a, -2.0 * values[i]), b = std::max(b, -2.0 * values[i]);
        if (a > b) {
            EXPECT_TRUE(std::isnan(low[c]) && std::isnan(high[c])) << c;
        } else {
            EXPECT_EQ(low[c], a) << c;
            EXPECT_EQ(high[c], b) << c;
        }
    }
}

TEST(QuicklookSlice, FillAndValidRangeAreComparedInTheStoredType)
{
    // The attribute's text of the largest float32, read as a float64, is not the float32 value.
    const float largest = std::numeric_limits<float>::max();
    std::vector<float> values(100, 1.0f);
    for (std::size_t i = 0; i < values.size(); i += 3)
        values[i] = largest;
    // The ends of a float32 valid_range of 0.01 to 0.1 in their attribute's text: as float64s, 0.01f
    // is below the first and 0.1f above the second.
    values[1] = 0.01f;
    values[2] = 0.1f;
    Quicklook q;
    start_quicklook(q, field(DFNT_FLOAT32, {10, 10}, "{\"_FillValue\":3.40282347e+38,\"valid_range\":[0.00999999978,0.100000001]}"));
    feed(q, values, false, 7, 3);
    EXPECT_EQ(q.fills, 34u);
    EXPECT_EQ(q.valid, 2u);
    EXPECT_EQ(q.invalid, 64u);
}

} // namespace
