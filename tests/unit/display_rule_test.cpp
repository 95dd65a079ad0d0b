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
    // 1e30f is not a double-exact decimal, so it checks the float digits. -1.5 is exact in both
    // float and double.
    const float range[2] = {-1.5f, 1e30f};
    const double special[3] = {NAN, INFINITY, -INFINITY};
    const std::int16_t fill = -32768;
    // The text holds a newline, double quotes, a byte above 0x7f and angle brackets. It must
    // survive escaping unchanged, and sizeof text - 1 leaves out the terminator.
    const char text[] = "K\n\"quoted\" \xe9 <b>";
    const std::string json = json_object({
        json_member("valid_range", json_attribute_value(DFNT_FLOAT32, 2, range)),
        json_member("odd", json_attribute_value(DFNT_FLOAT64, 3, special)),
        json_member("_FillValue", json_attribute_value(DFNT_INT16, 1, &fill)),
        json_member("units", json_attribute_value(DFNT_CHAR8, sizeof text - 1, text)),
        json_member("nested", "{\"a\":[1,{\"b\":2}]}"),
        json_member("empty", "[]"),
    });
    // read_attributes parses the object back into values keyed by attribute name.
    const auto values = read_attributes(json);
    ASSERT_EQ(values.count("valid_range"), 1u) << json;
    ASSERT_EQ(values.at("valid_range").numbers.size(), 2u);
    EXPECT_EQ(values.at("valid_range").numbers[0], -1.5);
    // float32 values are written with the 9 digits that give back the same float, not the same double.
    EXPECT_EQ(static_cast<float>(values.at("valid_range").numbers[1]), 1e30f);
    ASSERT_EQ(values.at("odd").numbers.size(), 3u);
    // NaN and both infinities must come back as such, since plain JSON numbers cannot hold them.
    EXPECT_TRUE(std::isnan(values.at("odd").numbers[0]));
    EXPECT_EQ(values.at("odd").numbers[1], INFINITY);
    EXPECT_EQ(values.at("odd").numbers[2], -INFINITY);
    // The int16 fill value comes back as a one-element vector of doubles.
    EXPECT_EQ(values.at("_FillValue").numbers, std::vector<double>{-32768});
    EXPECT_TRUE(values.at("units").is_text);
    EXPECT_EQ(values.at("units").text, std::string(text));
    // A member whose value is a nested object is not kept at all. An empty array is kept, with no
    // numbers.
    EXPECT_EQ(values.count("nested"), 0u);
    EXPECT_TRUE(values.at("empty").numbers.empty());
    // Text that is not JSON, or JSON cut off mid-array, yields an empty map rather than partial
    // values.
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
    // The fill value is never valid, even when it lies inside or outside valid_range.
    EXPECT_FALSE(is_valid(hdf4, -9999));
    EXPECT_FALSE(is_valid(hdf4, 18001));
    // The upper bound itself is valid: 18000 passes while 18001 fails, so the range is inclusive.
    EXPECT_TRUE(is_valid(hdf4, 18000));
    // With no attributes at all, NaN is still invalid.
    EXPECT_FALSE(is_valid(display_rule("{}", ScaleConvention::hdf4), NAN));

    // MOD35's int8 Cloud_Mask: 0 to -1 means the unsigned bytes' whole range, and excludes nothing.
    const DisplayRule reversed = display_rule("{\"valid_range\":[0,-1]}", ScaleConvention::hdf4);
    EXPECT_FALSE(reversed.has_range);
    EXPECT_TRUE(is_valid(reversed, -77));
    // With no scale or offset, physical returns the stored value unchanged.
    EXPECT_DOUBLE_EQ(physical(reversed, -77), -77);
}

TEST(ScaleConvention, NamesAndTheRuleAFileStates)
{
    ScaleConvention c = ScaleConvention::hdf4;
    for (const auto& [name, convention] : {std::pair{"hdf4", ScaleConvention::hdf4}, std::pair{"cf", ScaleConvention::cf},
                                           std::pair{"divide", ScaleConvention::divide},
                                           std::pair{"range", ScaleConvention::range},
                                           std::pair{"auto", ScaleConvention::automatic}}) {
        // Each name parses to its convention, and convention_name gives back the same spelling.
        ASSERT_TRUE(parse_convention(name, c)) << name;
        EXPECT_EQ(c, convention);
        EXPECT_STREQ(convention_name(c), name);
    }
    // Parsing is case-sensitive, and an empty name is rejected.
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
    // stated_convention reads the formula out of free text. It finds it in a long paragraph as
    // well as in a single line, and it accepts both SCALE_FACTOR and scale_factor.
    for (const auto& [text, convention] : texts)
        EXPECT_EQ(stated_convention(text), convention) << text;

    const auto globals = [](const std::string& text) {
        return json_object({json_member("Slope_and_Offset_Usage", json_string(text))});
    };
    // The rule a field without attributes of its own gets in a file with these attributes.
    const auto resolve_convention = [](ScaleConvention chosen, const std::string& globals_json) {
        // The field carries only scale_factor 2.0, so the rule can come only from the file's
        // global statement or the chosen convention.
        PlannedFile f;
        f.attributes = "{\"scale_factor\":2.0}";
        decide_scale_rule(f, file_scale_facts(globals_json, "", ""), chosen);
        return f.scale_rule;
    };
    EXPECT_EQ(resolve_convention(ScaleConvention::automatic, globals(mod04)), ScaleConvention::hdf4);
    EXPECT_EQ(resolve_convention(ScaleConvention::automatic, globals("v = (stored - add_offset) / scale_factor")),
              ScaleConvention::divide);
    // A statement with no formula, an empty object and invalid JSON all fall back to the HDF4
    // rule.
    EXPECT_EQ(resolve_convention(ScaleConvention::automatic, globals("nothing said")), ScaleConvention::hdf4);
    EXPECT_EQ(resolve_convention(ScaleConvention::automatic, "{}"), ScaleConvention::hdf4);
    EXPECT_EQ(resolve_convention(ScaleConvention::automatic, "not json"), ScaleConvention::hdf4);
    // A rule chosen by name is kept, whatever the file says.
    EXPECT_EQ(resolve_convention(ScaleConvention::cf, globals("v = (stored - add_offset) / scale_factor")),
              ScaleConvention::cf);

    const DisplayRule divide = display_rule("{\"scale_factor\":10000.0,\"add_offset\":0.0}", ScaleConvention::divide);
    // The divide rule divides the stored value by scale_factor: 8000 / 10000 = 0.8.
    EXPECT_DOUBLE_EQ(physical(divide, 8000), 0.8);
}

TEST(ScaleConvention, EachFieldsRuleAndWhereItCameFrom)
{
    const std::string mod04_usage = json_object({json_member("Slope_and_Offset_Usage", json_string("v = scale_factor*(stored - add_offset)"))});
    const std::string trmm_header = json_object({json_member("FileHeader", json_string("AlgorithmID=3B42;\nAlgorithmVersion=3B42_7.0;\n"))});
    const std::string noaa = "{\"SCALED\":1,\"SCALED_MIN\":0,\"SCALED_MAX\":10000,\"RANGE_MIN\":0.0,\"RANGE_MAX\":100.0}";
    struct Case {
        const char* what;
        std::string attributes, globals, short_name, granule_pointer;
        ScaleConvention chosen, rule;
        const char* source;
    };
    // Every case but the last lets the file decide.
    const auto a = ScaleConvention::automatic;
    const std::vector<Case> cases = {
        {"MOD11's own formula", "{\"scale_factor\":1.0,\"add_offset\":-65.0,\"View_angle\":\"View_angle data * scale_factor + add_offset\"}",
         "{}", "MOD11B2", "", a, ScaleConvention::cf, "the field's attribute View_angle"},
        {"a product without offset", "{\"scale_factor\":0.02,\"LST\":\"LST data * scale_factor\"}", "{}", "", "", a,
         ScaleConvention::cf, "the field's attribute LST"},
        {"the HDF4 formula, spaced and in capitals", "{\"scale_factor\":2.0,\"rule\":\"SCALE_FACTOR*( X -ADD_OFFSET )\"}", "{}", "MOD13A2", "", a,
         ScaleConvention::hdf4, "the field's attribute rule"},
        {"a dividing formula", "{\"scale_factor\":2.0,\"f\":\"(X - add_offset) / scale_factor\"}", "{}", "", "", a,
         ScaleConvention::divide, "the field's attribute f"},
        {"prose is no formula", "{\"scale_factor\":2.0,\"description\":\"scale_factor * (stored - add_offset)" + std::string(200, ' ') + "x\"}",
         "{}", "", "", a, ScaleConvention::hdf4, "the HDF4 rule"},
        {"the file's statement", "{\"scale_factor\":0.01}", mod04_usage, "MOD13A2", "", a, ScaleConvention::hdf4, "Slope_and_Offset_Usage"},
        {"MOD13's NDVI", "{\"scale_factor\":10000.0}", "{}", "MOD13A2", "", a, ScaleConvention::divide,
         "product table: MOD13A2 (MODIS vegetation indices)"},
        {"a MOD13 scale below 1", "{\"scale_factor\":0.5}", "{}", "MOD13A2", "", a, ScaleConvention::hdf4, "the HDF4 rule"},
        {"MOD11 without a formula", "{\"scale_factor\":0.002,\"add_offset\":0.49}", "{}", "MOD11B2", "", a, ScaleConvention::cf,
         "product table: MOD11B2 (MODIS land surface temperature)"},
        {"MOD35", "{\"scale_factor\":0.01}", "{}", "MOD35_L2", "", a, ScaleConvention::hdf4, "product table: MOD35_L2 (MODIS cloud mask)"},
        {"TRMM by its granule pointer", "{\"scale_factor\":100.0}", "{}", "PR Total Power, Noise", "1B21_CSI.990906.10217.KORA.6.HDF", a,
         ScaleConvention::divide, "product table: TRMM 1B21 (TRMM)"},
        {"TRMM by its FileHeader", "{\"scale_factor\":100.0}", trmm_header, "", "", a, ScaleConvention::divide, "product table: TRMM 3B42 (TRMM)"},
        {"TRMM without a scale", "{}", trmm_header, "", "", a, ScaleConvention::hdf4, "the HDF4 rule"},
        {"a pointer that names no algorithm", "{\"scale_factor\":100.0}", "{}", "", "1B210.HDF", a, ScaleConvention::hdf4, "the HDF4 rule"},
        {"NOAA's ranges", noaa, "{}", "", "", a, ScaleConvention::range,
         "product table: NOAA scaled ranges (SCALED_MIN, SCALED_MAX, RANGE_MIN, RANGE_MAX)"},
        {"NOAA unscaled", "{\"SCALED\":0,\"SCALED_MIN\":0,\"SCALED_MAX\":1,\"RANGE_MIN\":0,\"RANGE_MAX\":1}", "{}", "", "", a,
         ScaleConvention::hdf4, "the HDF4 rule"},
        {"forced", "{\"scale_factor\":1.0,\"V\":\"V data * scale_factor + add_offset\"}", mod04_usage, "MOD13A2", "",
         ScaleConvention::divide, ScaleConvention::divide, "--scale-convention"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh PlannedFile with only the attributes set, so nothing
        // carries over between cases.
        PlannedFile f;
        f.attributes = c.attributes;
        decide_scale_rule(f, file_scale_facts(c.globals, c.short_name, c.granule_pointer), c.chosen);
        EXPECT_EQ(f.scale_rule, c.rule) << c.what;
        EXPECT_EQ(f.scale_source, c.source) << c.what;
    }
}

TEST(DisplayRule, RangeRuleMissingValuesAndStoredBounds)
{
    // NOAA's VCI: 0..10000 stored for 0..100, -999 missing; -32768 lies outside the stored range.
    const std::string vci = "{\"SCALED\":1,\"SCALED_MIN\":0,\"SCALED_MAX\":10000,\"RANGE_MIN\":0.0,\"RANGE_MAX\":100.0,"
                            "\"SCALED_MISSING\":-999,\"MISSING\":-999.0}";
    const DisplayRule range = display_rule(vci, ScaleConvention::range);
    EXPECT_TRUE(range.scaled);
    // The stored range 0..10000 maps onto 0..100, so 4711 gives 4711 / 10000 * 100 = 47.11.
    EXPECT_DOUBLE_EQ(physical(range, 4711), 47.11);
    double scale = 0, offset = 0;
    linear_form(range, scale, offset);
    // The same mapping expressed as a linear form has scale 100 / 10000 = 0.01 and offset 0.
    EXPECT_DOUBLE_EQ(scale, 0.01);
    EXPECT_DOUBLE_EQ(offset, 0);
    // SCALED_MISSING becomes the fill value, and MISSING, being equal to it, adds no separate
    // missing value.
    EXPECT_TRUE(range.has_fill && range.fill == -999 && !range.has_missing);
    EXPECT_FALSE(is_valid(range, -999));
    // -32768 is neither the fill nor inside the stored range 0..10000, so it is invalid. 10000,
    // the upper bound, is valid.
    EXPECT_FALSE(is_valid(range, -32768));
    EXPECT_TRUE(is_valid(range, 10000));
    // Under another rule the same field has no scale: its stored values are shown.
    EXPECT_FALSE(display_rule(vci, ScaleConvention::hdf4).scaled);

    // CF: a _FillValue and a missing_value are both no data; one equal to the other counts once.
    const DisplayRule both = display_rule("{\"_FillValue\":-1.0,\"missing_value\":-2.0}", ScaleConvention::hdf4);
    EXPECT_TRUE(both.has_fill && both.fill == -1 && both.has_missing && both.missing == -2);
    // A value equal to missing_value counts as fill, just as the _FillValue itself does.
    EXPECT_TRUE(is_fill(both, -2));
    // When the two attributes are equal, has_missing stays false, so the value counts once.
    EXPECT_FALSE(display_rule("{\"_FillValue\":-1.0,\"missing_value\":-1.0}", ScaleConvention::hdf4).has_missing);
    const DisplayRule alone = display_rule("{\"missing_value\":[7,8]}", ScaleConvention::hdf4);
    // A missing_value array alone supplies its first element as the fill and its second as the
    // missing value.
    EXPECT_TRUE(alone.has_fill && alone.fill == 7 && alone.has_missing && alone.missing == 8);
    // MISSING is the stored value only without SCALED_MISSING.
    EXPECT_EQ(display_rule("{\"MISSING\":-5}", ScaleConvention::hdf4).fill, -5);
}

} // namespace
