/*
 * Checks the name tables for projection, spheroid and origin codes, and the conversion of packed
 * degree-minute-second values to decimal degrees. Expected degrees are compared as the six-decimal
 * text that fixed makes.
 */
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "core/grid_geolocation.h"
#include "plan/grid_names.h"

namespace {

// "%f" prints six decimals, so expectations match the rounded text rather than exact doubles.
std::string fixed(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

TEST(ProjectionName, NamedCodesAndTheRest)
{
    // Codes without a name all give "Unknown projection type": gaps such as 2, 3 and 16, as well
    // as -1 and 100.
    const std::pair<int32, std::string> cases[] = {
        {0, "Geographic"},           {1, "Universal Transversal Mercator"},    {4, "Lambert Conformal Conic"},
        {6, "Polar Stereographic"},  {7, "Polyconic"},                        {9, "Transverse Mercator"},
        {11, "Lambert Azimuthal Equal Area"}, {20, "Hotine Oblique Mercator"}, {22, "Space Oblique Mercator"},
        {24, "Interrupted Goode's Homolosine"}, {99, "Integerized Sinusoidal Projection"},
        {2, "Unknown projection type"}, {3, "Unknown projection type"},       {16, "Unknown projection type"},
        {-1, "Unknown projection type"}, {100, "Unknown projection type"}};
    for (const auto& [code, name] : cases)
        EXPECT_EQ(projection_name(code), name) << code;
}

// The manifest's and the page's names of a projection: GCTP's table, with the grid interface's own codes.
TEST(ProjectionName, GctpNamesOfTheGridInterfacesCodes)
{
    // Unlike projection_name, this table names 16 "Sinusoidal", drops "Projection" from 99, and
    // gives an empty string rather than a text for the codes it lacks.
    const std::pair<int32, std::string> cases[] = {
        {0, "Geographic"}, {16, "Sinusoidal"}, {31, "Integerized Sinusoidal"}, {97, "Cylindrical Equal Area"},
        {98, "Behrmann"}, {99, "Integerized Sinusoidal"}, {32, ""}, {-1, ""}, {100, ""}};
    for (const auto& [code, name] : cases)
        EXPECT_EQ(gctp_projection_name(code), name) << code;
}

TEST(SpheroidName, TwentyCodesThenUnknown)
{
    const char* names[] = {"Clarke 1866",        "Clarke 1880",   "Bessel",
                           "International 1967", "International 1909", "WGS 72",
                           "Everest",            "WGS 66",        "GRS 1980",
                           "Airy",               "Modified Airy", "Modified Everest",
                           "WGS 84",             "Southeast Asia", "Austrailian National",
                           "Krassovsky",         "Hough",         "Mercury 1960",
                           "Modified Mercury 1968", "Sphere of Radius 6370997m"};
    // Codes 0 to 19 index the list in order; codes on both sides of that range give the same
    // unknown text.
    for (int32 code = 0; code < 20; ++code)
        EXPECT_STREQ(spheroid_name(code), names[code]) << code;
    EXPECT_STREQ(spheroid_name(-1), "Unknown Spheroid Code");
    EXPECT_STREQ(spheroid_name(20), "Unknown Spheroid Code");
}

TEST(OriginName, FourCornersThenUnknown)
{
    EXPECT_STREQ(origin_name(0), "Upper Left");
    EXPECT_STREQ(origin_name(1), "Upper Right");
    EXPECT_STREQ(origin_name(2), "Lower Left");
    EXPECT_STREQ(origin_name(3), "Lower Right");
    EXPECT_STREQ(origin_name(4), "Unknown origin code");
    EXPECT_STREQ(origin_name(-1), "Unknown origin code");
}

TEST(PackedDmsToDegrees, Examples)
{
    // The packed value reads as degrees, then three digits of minutes, then seconds: 45030015.5 is
    // 45 + 30/60 + 15.5/3600 = 45.504306. Minutes over 59 are not refused, so 10075000.0 gives 10
    // + 75/60 = 11.25. The sign applies to the whole value, and 360 is not wrapped.
    const std::pair<double, std::string> cases[] = {
        {45030015.5, "45.504306"}, {-120030000.0, "-120.500000"}, {10075000.0, "11.250000"}, {0.0, "0.000000"},
        {-180000000.0, "-180.000000"}, {90000000.0, "90.000000"}, {-45030015.5, "-45.504306"},
        {360000000.0, "360.000000"}};
    for (const auto& [packed, degrees] : cases)
        EXPECT_EQ(fixed(packed_dms_to_degrees(packed)), degrees) << fixed(packed);
    EXPECT_DOUBLE_EQ(packed_dms_to_degrees(45030015.5), 45.0 + 15.5 / 3600.0 + 30.0 / 60.0);
}

TEST(PackedDmsToDegrees, HugeValuesDoNotOverflow)
{
    // 1e300 is far beyond any integer type, so splitting it into parts must still give a finite
    // result.
    EXPECT_TRUE(std::isfinite(packed_dms_to_degrees(1e300)));
    EXPECT_TRUE(std::isfinite(packed_dms_to_degrees(-1e300)));
}

} // namespace
