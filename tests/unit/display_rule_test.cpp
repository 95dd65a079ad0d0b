// Attribute objects read back as the manifest writes them, and the display rule they give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "core/attribute_values.h"
#include "core/display_rule.h"
#include "core/json.h"
#include "core/scale_convention.h"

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

TEST(ScaleConvention, NamesAndTheRuleAFileStates)
{
    ScaleConvention c = ScaleConvention::hdf4;
    for (const auto& [name, convention] : {std::pair{"hdf4", ScaleConvention::hdf4}, std::pair{"cf", ScaleConvention::cf},
                                           std::pair{"divide", ScaleConvention::divide},
                                           std::pair{"range", ScaleConvention::range},
                                           std::pair{"auto", ScaleConvention::automatic}}) {
        ASSERT_TRUE(parse_convention(name, c)) << name;
        EXPECT_EQ(c, convention);
        EXPECT_STREQ(convention_name(c), name);
    }
    EXPECT_FALSE(parse_convention("HDF4", c));
    EXPECT_FALSE(parse_convention("", c));

    // MOD04's and MOD05's own text, and the other ways a file can put it.
    const std::string mod04 =
        "\n The local SDS scale_factor and add_offset attributes are used for the      \n conversion of stored "
        "integer data to geophysical floating point numbers.   \n The implementation follows conventional HDF "
        "usage (See HDF Users Guide):   \n       float value = scale_factor*(stored integer - add_offset)    \n";
    const std::vector<std::pair<std::string, ScaleConvention>> texts = {
        {mod04, ScaleConvention::hdf4},
        {"physical = (stored - add_offset) * scale_factor", ScaleConvention::hdf4},
        {"value = stored * scale_factor + add_offset", ScaleConvention::cf},
        {"value = (stored - add_offset) / scale_factor", ScaleConvention::divide},
        {"NDVI = stored / SCALE_FACTOR", ScaleConvention::divide},
        {"see the product guide", ScaleConvention::automatic},
        {"offset - add_offset", ScaleConvention::automatic},   // no scale_factor: no formula
    };
    for (const auto& [text, convention] : texts)
        EXPECT_EQ(stated_convention(text), convention) << text;

    const auto globals = [](const std::string& text) {
        return json_object({json_member("Slope_and_Offset_Usage", json_string(text))});
    };
    // The rule a field without attributes of its own gets in a file with these attributes.
    const auto resolve_convention = [](ScaleConvention chosen, const std::string& globals_json) {
        PlannedFile f;
        f.attributes = "{\"scale_factor\":2.0}";
        decide_scale_rule(f, file_scale_facts(globals_json, "", ""), chosen);
        return f.scale_rule;
    };
    EXPECT_EQ(resolve_convention(ScaleConvention::automatic, globals(mod04)), ScaleConvention::hdf4);
    EXPECT_EQ(resolve_convention(ScaleConvention::automatic, globals("v = (stored - add_offset) / scale_factor")),
              ScaleConvention::divide);
    EXPECT_EQ(resolve_convention(ScaleConvention::automatic, globals("nothing said")), ScaleConvention::hdf4);
    EXPECT_EQ(resolve_convention(ScaleConvention::automatic, "{}"), ScaleConvention::hdf4);
    EXPECT_EQ(resolve_convention(ScaleConvention::automatic, "not json"), ScaleConvention::hdf4);
    // A rule chosen by name is kept, whatever the file says.
    EXPECT_EQ(resolve_convention(ScaleConvention::cf, globals("v = (stored - add_offset) / scale_factor")),
              ScaleConvention::cf);

    const DisplayRule divide = display_rule("{\"scale_factor\":10000.0,\"add_offset\":0.0}", ScaleConvention::divide);
    EXPECT_DOUBLE_EQ(physical(divide, 8000), 0.8);
}

} // namespace
