// A quick-look gathered from values as they are written: statistics, categories and pixel blocks,
// whatever order the runs of values arrive in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "convert/quicklook.h"
#include "core/attribute_values.h"
#include "core/hdf_libraries.h"

namespace {

PlannedFile field(int32 type, std::vector<int32> dims, std::string attributes)
{
    PlannedFile f;
    f.kind = FileKind::sds;
    f.number_type = type;
    f.dims = std::move(dims);
    f.attributes = std::move(attributes);
    return f;
}

template <typename T>
std::map<std::string, AttributeValue> gather(const PlannedFile& f, const std::vector<T>& values, bool shuffled,
                                            ScaleConvention convention = ScaleConvention::hdf4)
{
    Quicklook q;
    start_quicklook(q, f, convention);
    // Runs of 7 values, in file order or in any order (chunked data arrives chunk by chunk).
    std::vector<std::size_t> runs;
    for (std::size_t at = 0; at < values.size(); at += 7)
        runs.push_back(at);
    if (shuffled)
        std::shuffle(runs.begin(), runs.end(), std::mt19937(7));
    for (std::size_t at : runs)
        observe_values(q, at * sizeof(T), values.data() + at, std::min<std::size_t>(7, values.size() - at) * sizeof(T));
    settle_histogram(q);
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
        EXPECT_EQ(number(f, "valid"), 799);   // one valid value became NaN
        EXPECT_EQ(number(f, "invalid"), 101);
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

TEST(Quicklook, TextAndWideIntegersHaveNone)
{
    Quicklook q;
    start_quicklook(q, field(DFNT_CHAR8, {4, 4}, "{}"), ScaleConvention::hdf4);
    EXPECT_EQ(quicklook_json(q, ""), "null");
    start_quicklook(q, field(DFNT_INT64, {4, 4}, "{}"), ScaleConvention::hdf4);
    EXPECT_EQ(quicklook_png(q), "");
}

} // namespace
