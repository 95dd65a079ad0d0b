/*
 * Checks the exact text of format_field_report: a header line with the type's short name, the
 * output file and a name=size list, then the type's description, the dimension count and one line
 * per dimension. The last test checks how output_file_name turns a stem into a file name.
 */
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/field_report.h"
#include "core/output_names.h"

namespace {

// Forwards unchanged; names and sizes are parallel vectors with one entry per dimension.
std::string report(int32 number_type, const std::string& file, const std::vector<std::string>& names,
                   const std::vector<int32>& sizes)
{
    return format_field_report(number_type, file, names, sizes);
}

TEST(FieldReport, OneDimension)
{
    // Type 22 gives "int16" in the header and "signed 16-bit integer" on the Data type line. The
    // header opens with a newline and a blank, and two blanks separate the type name from the file
    // name.
    EXPECT_EQ(report(22, "SDS_x.dat", {"x"}, {5}),
              "\n int16  SDS_x.dat (x=5)\n"
              "  Data type: signed 16-bit integer\n"
              "  Number of Dimensions: 1\n"
              "    Dim 1:  \"x\" = 5\n");
}

TEST(FieldReport, SeveralDimensions)
{
    EXPECT_EQ(report(5, "SWATH_S_T.dat", {"Bands", "GeoTrack", "GeoXtrack"}, {15, 20, 10}),
              "\n float32  SWATH_S_T.dat (Bands=15,GeoTrack=20,GeoXtrack=10)\n"
              "  Data type: 32-bit floating point\n"
              "  Number of Dimensions: 3\n"
              "    Dim 1:  \"Bands\" = 15\n"
              "    Dim 2:  \"GeoTrack\" = 20\n"
              "    Dim 3:  \"GeoXtrack\" = 10\n");
}

TEST(FieldReport, NoDimensionsLeavesTheParenthesisOpen)
{
    // With no dimensions the list is empty, so nothing closes the parenthesis or ends the header
    // line, and the Data type line follows "(" directly.
    EXPECT_EQ(report(24, "SDS_s.dat", {}, {}),
              "\n int32  SDS_s.dat (  Data type: signed 32-bit integer\n"
              "  Number of Dimensions: 0\n");
}

TEST(FieldReport, UnnamedTypeGivesThreeBlanksBeforeTheName)
{
    // Type 29 has an empty short name, so the blank before it and the two after it make three. The
    // first 15 characters are the newline, three blanks, the 9 characters of "SDS_u.dat", and "
    // (".
    EXPECT_EQ(report(29, "SDS_u.dat", {"x"}, {1}).substr(0, 15), "\n   SDS_u.dat (");
}

TEST(FieldReport, MoreThanFiveHundredTwelveDimensions)
{
    std::vector<std::string> names;
    for (int i = 0; i < 600; ++i)
        names.push_back("d" + std::to_string(i));
    // All 600 names reach both the header list and the per-dimension lines, so nothing stops at
    // 512.
    const std::string text = report(20, "SDS_big.dat", names, std::vector<int32>(600, 1));
    EXPECT_NE(text.find("d599=1)\n"), std::string::npos);
    EXPECT_NE(text.find("  Number of Dimensions: 600\n"), std::string::npos);
    EXPECT_NE(text.find("    Dim 600:  \"d599\" = 1\n"), std::string::npos);
}

struct NameCase {
    std::string stem, file;
};

TEST(OutputFileName, BlanksSlashesAndBackslashesBecomeUnderscores)
{
    // Blanks, slashes and backslashes become underscores and ".dat" is appended. A tab is kept,
    // and so are dots, so "../../etc/x" turns into a single name with no directory part.
    for (const NameCase& c : {NameCase{"SWATH_Swath 1_Cloud Mask", "SWATH_Swath_1_Cloud_Mask.dat"},
                              NameCase{"GRID_G 2_T", "GRID_G_2_T.dat"}, NameCase{"SDS_sea temp", "SDS_sea_temp.dat"},
                              NameCase{"SDS_a\tb", "SDS_a\tb.dat"}, NameCase{"SDS_../../etc/x", "SDS_.._.._etc_x.dat"},
                              NameCase{"SDS_a\\b", "SDS_a_b.dat"}})
        EXPECT_EQ(output_file_name(c.stem), c.file);
    // A 3000-character stem is not shortened here.
    const std::string long_name(3000, 'n');
    EXPECT_EQ(output_file_name("SDS_" + long_name), "SDS_" + long_name + ".dat");
}

} // namespace
