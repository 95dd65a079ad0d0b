// A quick-look gathered from values as they are written: statistics, categories and pixel blocks,
// whatever order the runs of values arrive in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "quicklook/quicklook.h"
#include "quicklook/colour_levels.h"
#include "quicklook/quicklook_image.h"
#include "core/attribute_values.h"
#include "core/display_rule.h"
#include "core/hdf_libraries.h"
#include "unit/quicklook_feeding.h"

namespace {

template <typename T>
std::map<std::string, AttributeValue> gather(const PlannedFile& f, const std::vector<T>& values, bool shuffled,
                                            ScaleConvention convention = ScaleConvention::hdf4, std::size_t run = 7)
{
    Quicklook q;
    PlannedFile ruled = f;
    ruled.scale_rule = convention;
    start_quicklook(q, ruled);
    feed(q, values, shuffled, run);
    return read_attributes(quicklook_json(q, "x.png"));
}

double number(const std::map<std::string, AttributeValue>& s, const char* name) { return s.at(name).numbers.at(0); }

TEST(Quicklook, StatisticsOfTheValidValuesInEveryArrivalOrder)
{
    // int16 (counted per value) and float32 (value by value): fill, out of range, valid; scaled.
    std::vector<std::int16_t> small;
    std::vector<float> wide;
    for (int i = 0; i < 1000; ++i) {
        const int v = i % 10 == 0 ? -9999 : i % 10 == 1 ? 20000 : i;
        small.push_back(static_cast<std::int16_t>(v));
        wide.push_back(static_cast<float>(v));
    }
    wide[5] = NAN;
    const std::string attributes = "{\"_FillValue\":-9999,\"valid_range\":[0,18000],\"scale_factor\":0.5,\"add_offset\":10}";
    for (bool shuffled : {false, true}) {
        const auto s = gather(field(DFNT_INT16, {10, 100}, attributes), small, shuffled);
        EXPECT_EQ(number(s, "fills"), 100);
        EXPECT_EQ(number(s, "invalid"), 100);
        EXPECT_EQ(number(s, "valid"), 800);
        EXPECT_DOUBLE_EQ(number(s, "minimum"), 0.5 * (2 - 10));
        EXPECT_DOUBLE_EQ(number(s, "maximum"), 0.5 * (999 - 10));
        const auto f = gather(field(DFNT_FLOAT32, {10, 100}, attributes), wide, shuffled);
        EXPECT_EQ(number(f, "valid"), 799);   // one valid value became NaN, counted apart
        EXPECT_EQ(number(f, "invalid"), 100);
        EXPECT_EQ(number(f, "nans"), 1);
        EXPECT_EQ(number(s, "nans"), 0);
        EXPECT_DOUBLE_EQ(number(f, "maximum"), number(s, "maximum"));
    }
    const auto cf = gather(field(DFNT_INT16, {10, 100}, attributes), small, false, ScaleConvention::cf);
    EXPECT_DOUBLE_EQ(number(cf, "minimum"), 2 * 0.5 + 10);
}

TEST(Quicklook, FewIntegerValuesAreCategoriesAndBlocksShrinkTheImage)
{
    std::vector<std::uint8_t> flags(600 * 1100);
    for (std::size_t i = 0; i < flags.size(); ++i)
        flags[i] = static_cast<std::uint8_t>(1u << (i % 5));
    const auto s = gather(field(DFNT_UINT8, {600, 1100}, "{}"), flags, true);
    EXPECT_EQ(s.at("colours").text, "categories");
    EXPECT_EQ(s.at("categories").numbers, (std::vector<double>{1, 2, 4, 8, 16}));
    EXPECT_EQ(number(s, "block"), 3);   // 1100 / 512 rounded up
    EXPECT_EQ(s.at("pixels").numbers, (std::vector<double>{200, 367}));

    std::vector<std::uint8_t> many(40 * 40);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<std::uint8_t>(i % 17);
    EXPECT_EQ(gather(field(DFNT_UINT8, {40, 40}, "{}"), many, false).at("colours").text, "viridis");
}

// A one- or two-byte type against a plain count: both ends of the type, fill, a missing value beside
// it or alone, valid ranges inside and outside the type, runs shorter and longer than the vectorised
// pieces.
template <typename T>
void check_small_type(int32 type)
{
    const long lowest = std::numeric_limits<T>::lowest(), highest = std::numeric_limits<T>::max();
    std::mt19937 random(11);
    std::vector<T> values(70000);
    for (auto& v : values)
        v = static_cast<T>(std::uniform_int_distribution<long>(lowest, highest)(random));
    values[0] = static_cast<T>(lowest);
    values[1] = static_cast<T>(highest);
    const long fill = highest - 3;
    for (std::size_t i = 5; i < values.size(); i += 13)
        values[i] = static_cast<T>(fill);
    const long missing = lowest + 12;
    for (std::size_t i = 9; i < values.size(); i += 17)
        values[i] = static_cast<T>(missing);
    struct Case {
        bool has_fill;
        double fill, low, high;
        bool has_range;
        bool has_missing;   // CF's missing_value
    };
    const std::vector<Case> cases = {
        {true, double(fill), double(lowest + 10), double(highest - 20), true, false},
        {false, 0, 0, 0, false, false},
        {true, double(highest) + 1, -1e6, 1e6, true, false},    // a fill no value can have, a range wider than the type
        {true, 2.5, double(highest) + 1, double(highest) + 100, true, false},   // nothing valid
        {false, 0, NAN, NAN, true, false},   // a range of NaN admits nothing either
        {true, double(fill), double(lowest + 10), double(highest - 20), true, true},   // both no data
        {false, 0, 0, 0, false, true},   // a missing value alone stands for the fill
    };
    const auto text = [](double v) { return std::isnan(v) ? std::string("\"NaN\"") : std::to_string(v); };
    for (const Case& c : cases) {
        std::string attributes = "{";
        if (c.has_fill)
            attributes += "\"_FillValue\":" + std::to_string(c.fill);
        if (c.has_range)
            attributes += std::string(c.has_fill ? "," : "") + "\"valid_range\":[" + text(c.low) + "," + text(c.high) + "]";
        if (c.has_missing)
            attributes += std::string(c.has_fill || c.has_range ? "," : "") + "\"missing_value\":" + std::to_string(missing);
        attributes += "}";
        std::uint64_t fills = 0, valid = 0;
        double minimum = 0, maximum = 0, total = 0;
        for (T v : values) {
            const double x = v;
            if ((c.has_fill && x == c.fill) || (c.has_missing && x == double(missing))) {
                ++fills;
            } else if (!c.has_range || (x >= c.low && x <= c.high)) {
                minimum = valid == 0 ? x : std::min(minimum, x);
                maximum = valid == 0 ? x : std::max(maximum, x);
                total += x;
                ++valid;
            }
        }
        for (std::size_t run : {std::size_t{5}, std::size_t{40000}}) {
            SCOPED_TRACE(attributes + " type " + std::to_string(type) + " run " + std::to_string(run));
            const auto s = gather(field(type, {700, 100}, attributes), values, true, ScaleConvention::hdf4, run);
            EXPECT_EQ(number(s, "fills"), fills);
            EXPECT_EQ(number(s, "valid"), valid);
            EXPECT_EQ(number(s, "invalid"), values.size() - fills - valid);
            if (valid == 0) {
                EXPECT_TRUE(s.at("minimum").numbers.empty());
                continue;
            }
            EXPECT_EQ(number(s, "minimum"), minimum);
            EXPECT_EQ(number(s, "maximum"), maximum);
            EXPECT_DOUBLE_EQ(number(s, "mean"), total / static_cast<double>(valid));
        }
    }
}

TEST(Quicklook, SmallIntegerStatisticsMatchAPlainCount)
{
    check_small_type<std::int8_t>(DFNT_INT8);
    check_small_type<std::uint8_t>(DFNT_UINT8);
    check_small_type<std::int16_t>(DFNT_INT16);
    check_small_type<std::uint16_t>(DFNT_UINT16);
}

TEST(Quicklook, ARareValueSeenLateIsStillACategory)
{
    // More values than the table of seen values is counted after, the odd one last.
    std::vector<std::uint16_t> flags(300 * 300);
    for (std::size_t i = 0; i < flags.size(); ++i)
        flags[i] = static_cast<std::uint16_t>(i % 2);
    flags.back() = 9;
    const auto s = gather(field(DFNT_UINT16, {300, 300}, "{}"), flags, false, ScaleConvention::hdf4, 1000);
    EXPECT_EQ(s.at("categories").numbers, (std::vector<double>{0, 1, 9}));
    for (std::size_t i = 0; i < flags.size(); ++i)
        flags[i] = static_cast<std::uint16_t>(i % 16);
    flags.back() = 99;   // the 17th value
    EXPECT_EQ(gather(field(DFNT_UINT16, {300, 300}, "{}"), flags, false, ScaleConvention::hdf4, 1000).at("colours").text,
              "viridis");
}

TEST(Quicklook, SampledPercentilesSeeEveryIndexOfTheLastDimension)
{
    // Ten bytes per pixel, the fourth negative: a sampling stride of 10 (2.7 million values / 2^18)
    // would only ever see byte 0, any even one only the even bytes.
    std::vector<std::int8_t> bytes(270 * 1000 * 10);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::int8_t>(i % 10 == 3 ? -50 - static_cast<int>(i % 5) : 50 + static_cast<int>(i % 20));
    const auto s = gather(field(DFNT_INT8, {270, 1000, 10}, "{}"), bytes, false, ScaleConvention::hdf4, 1 << 16);
    EXPECT_LT(s.at("percentiles").numbers.at(0), -49);
    EXPECT_GT(s.at("percentiles").numbers.at(1), 60);
}

// The blocks of a quick-look against plain block sums: fill, NaN and invalid values left out, any
// order of arrival, flag fields (which keep each block's first value) and continuous ones.
template <typename T>
void check_blocks(int32 type, const std::vector<T>& values, int32 rows, int32 columns, const std::string& attributes)
{
    Quicklook q;
    const PlannedFile f = field(type, {rows, columns}, attributes);
    start_quicklook(q, f);
    feed(q, values, true, 37);
    const DisplayRule rule = display_rule(attributes, ScaleConvention::hdf4);
    std::vector<double> sum(q.sum.size(), 0.0);
    std::vector<std::uint32_t> count(q.count.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = static_cast<double>(values[i]);
        if (!is_valid(rule, v))
            continue;
        const std::size_t o = (i / columns / q.block) * q.out_width + (i % columns) / q.block;
        sum[o] += v;
        ++count[o];
    }
    ASSERT_EQ(q.count, count);
    for (std::size_t o = 0; o < sum.size(); ++o)
        ASSERT_NEAR(q.sum[o], sum[o], 1e-9 * std::abs(sum[o])) << o;
}

TEST(Quicklook, BlocksHoldTheSumsOfTheirValidValues)
{
    const int32 rows = 1100, columns = 700;   // blocks of 3 x 3, the last ones partial
    std::vector<float> wide(rows * columns);
    std::vector<std::uint16_t> counts(wide.size());
    std::vector<std::uint8_t> flags(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        wide[i] = i % 17 == 0 ? -999.0f : i % 23 == 0 ? NAN : static_cast<float>(std::sin(i * 0.001) * 100);
        counts[i] = static_cast<std::uint16_t>(i % 29 == 0 ? 65535 : (i * 7919) % 60000);
        flags[i] = static_cast<std::uint8_t>(i % 31 == 0 ? 255 : 1u << (i % 3));
    }
    check_blocks(DFNT_FLOAT32, wide, rows, columns, "{\"_FillValue\":-999,\"valid_range\":[-90,90]}");
    check_blocks(DFNT_UINT16, counts, rows, columns, "{\"_FillValue\":65535}");
    check_blocks(DFNT_UINT8, flags, rows, columns, "{\"_FillValue\":255}");
}

TEST(Quicklook, TextAndWideIntegersHaveNone)
{
    Quicklook q;
    start_quicklook(q, field(DFNT_CHAR8, {4, 4}, "{}"));
    EXPECT_EQ(quicklook_json(q, ""), "null");
    start_quicklook(q, field(DFNT_INT64, {4, 4}, "{}"));
    EXPECT_EQ(quicklook_png(q), "");
}

} // namespace

namespace {

// The colour of a value is its place among the levels (the middle of equal ones), found through the
// table of buckets as by a plain search: levels with runs of ties, values below, between, on and above.
TEST(Quicklook, ColourStepsAreTheValuesPlaceAmongTheLevels)
{
    std::mt19937 random(17);
    for (int round = 0; round < 20; ++round) {
        Quicklook q;
        for (int i = 0; i < colour_steps; ++i)
            q.colour_levels.push_back(round % 4 == 0 ? 5.0 : std::floor(std::uniform_real_distribution<double>(-3, 3)(random) * (round % 5 + 1)));
        std::sort(q.colour_levels.begin(), q.colour_levels.end());
        const ColourSteps steps = colour_steps_of(q);
        std::vector<double> values(q.colour_levels);
        for (int i = 0; i < 2000; ++i)
            values.push_back(std::uniform_real_distribution<double>(-20, 20)(random));
        for (double v : values) {
            const auto& l = q.colour_levels;
            const auto low = std::lower_bound(l.begin(), l.end(), v) - l.begin();
            const auto high = std::upper_bound(l.begin(), l.end(), v) - l.begin();
            ASSERT_EQ(colour_step(steps, v), std::clamp<long>((low + high) / 2, 0, colour_steps - 1)) << v << " " << round;
        }
    }
}

} // namespace
