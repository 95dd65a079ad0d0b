// Attribute objects read back as the manifest writes them, and the display rule they give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "core/attribute_values.h"
#include "core/display_rule.h"
#include "core/json.h"

namespace {

TEST(AttributeValues, ReadBackWhatTheManifestWrites)
{
    const float range[2] = {-1.5f, 1e30f};
    const double special[3] = {NAN, INFINITY, -INFINITY};
    const std::int16_t fill = -32768;
    const char text[] = "K\n\"quoted\" \xe9 <b>";
    const std::string json = json_object({
        json_member("valid_range", json_attribute_value(DFNT_FLOAT32, 2, range)),
        json_member("odd", json_attribute_value(DFNT_FLOAT64, 3, special)),
        json_member("_FillValue", json_attribute_value(DFNT_INT16, 1, &fill)),
        json_member("units", json_attribute_value(DFNT_CHAR8, sizeof text - 1, text)),
        json_member("nested", "{\"a\":[1,{\"b\":2}]}"),
        json_member("empty", "[]"),
    });
    const auto values = read_attributes(json);
    ASSERT_EQ(values.count("valid_range"), 1u) << json;
    ASSERT_EQ(values.at("valid_range").numbers.size(), 2u);
    EXPECT_EQ(values.at("valid_range").numbers[0], -1.5);
    // float32 values are written with the 9 digits that give back the same float, not the same double.
    EXPECT_EQ(static_cast<float>(values.at("valid_range").numbers[1]), 1e30f);
    ASSERT_EQ(values.at("odd").numbers.size(), 3u);
    EXPECT_TRUE(std::isnan(values.at("odd").numbers[0]));
    EXPECT_EQ(values.at("odd").numbers[1], INFINITY);
    EXPECT_EQ(values.at("odd").numbers[2], -INFINITY);
    EXPECT_EQ(values.at("_FillValue").numbers, std::vector<double>{-32768});
    EXPECT_TRUE(values.at("units").is_text);
    EXPECT_EQ(values.at("units").text, std::string(text));
    EXPECT_EQ(values.count("nested"), 0u);
    EXPECT_TRUE(values.at("empty").numbers.empty());
    EXPECT_TRUE(read_attributes("not json").empty());
    EXPECT_TRUE(read_attributes("{\"cut\":[1,2").empty());
}

TEST(DisplayRule, BothConventionsFillAndRange)
{
    const std::string attributes =
        "{\"scale_factor\":0.01,\"add_offset\":100,\"_FillValue\":-9999,\"valid_range\":[0,18000],\"units\":\"degrees\"}";
    const DisplayRule hdf4 = display_rule(attributes, ScaleConvention::hdf4);
    const DisplayRule cf = display_rule(attributes, ScaleConvention::cf);
    EXPECT_DOUBLE_EQ(physical(hdf4, 200), 1.0);     // 0.01 * (200 - 100)
    EXPECT_DOUBLE_EQ(physical(cf, 200), 102.0);     // 200 * 0.01 + 100
    EXPECT_EQ(hdf4.units, "degrees");
    EXPECT_TRUE(is_fill(hdf4, -9999));
    EXPECT_FALSE(is_valid(hdf4, -9999));
    EXPECT_FALSE(is_valid(hdf4, 18001));
    EXPECT_TRUE(is_valid(hdf4, 18000));
    EXPECT_FALSE(is_valid(display_rule("{}", ScaleConvention::hdf4), NAN));

    // MOD35's int8 Cloud_Mask: 0 to -1 means the unsigned bytes' whole range, and excludes nothing.
    const DisplayRule reversed = display_rule("{\"valid_range\":[0,-1]}", ScaleConvention::hdf4);
    EXPECT_FALSE(reversed.has_range);
    EXPECT_TRUE(is_valid(reversed, -77));
    EXPECT_DOUBLE_EQ(physical(reversed, -77), -77);
}

} // namespace
