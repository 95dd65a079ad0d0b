// Inputs beyond the sizes the original converter's fixed buffers held follow the same rules.
#include "cli/harness.h"

#include <hdf.h>

namespace {

class Capacity : public CliTest {};

// 420 two-dimensional fields (data sets, not Vdata) make a written-field list of over 22000 bytes,
// every entry of which the SDS pass must still find.
TEST_F(Capacity, ManyFieldsWithLongNamesInOneSwath)
{
    SwathSpec s;
    s.name = "Wide";
    s.dims = {{"Track", 2}, {"Xtrack", 1}};
    for (int i = 0; i < 420; ++i) {
        const std::string name = "field_with_a_rather_long_descriptive_name_number_" + std::to_string(i);
        (i % 2 ? s.data_fields : s.geo_fields).push_back({name, "Track,Xtrack", DFNT_INT16});
    }
    FileSpec contents;
    contents.swaths = {s};
    WrittenValues written;
    const RunResult r = convert("wide.hdf", contents, &written);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.files.size(), 420u);
    EXPECT_EQ(r.files.at("SWATH_Wide_field_with_a_rather_long_descriptive_name_number_419.dat"),
              written.at("Wide/field_with_a_rather_long_descriptive_name_number_419"));
}

TEST_F(Capacity, MoreThanOneHundredTwentyEightGrids)
{
    FileSpec contents;
    for (int i = 0; i < 140; ++i) {
        GridSpec g;
        g.name = "grid_number_" + std::to_string(i);
        g.x_size = 2;
        g.y_size = 1;
        g.fields = {{"v", "YDim,XDim", DFNT_UINT8}};
        contents.grids.push_back(g);
    }
    WrittenValues written;
    const RunResult r = convert("grids.hdf", contents, &written);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.files.size(), 140u);
    EXPECT_EQ(r.files.at("GRID_grid_number_139_v.dat"), written.at("grid_number_139/v"));
}

TEST_F(Capacity, ADataSetWithoutDimensionsGivesAnEmptyFile)
{
    FileSpec contents;
    contents.sds = {{"scalar", DFNT_INT32, {}, true, {}, ""}};
    const RunResult r = convert("scalar.hdf", contents);
    EXPECT_EQ(r.out, "\n int32  SDS_scalar.dat (  Data type: signed 32-bit integer\n  Number of Dimensions: 0\n\n");
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(r.files.count("SDS_scalar.dat"));
    EXPECT_TRUE(r.files.at("SDS_scalar.dat").empty());
}

} // namespace

namespace {

// The libraries define such fields, but their inquiry and read calls abort the process on fields of a
// swath or grid whose field list holds such a name: no field of it is touched.
TEST_F(Capacity, FieldNamesTheReadCallsCannotTakeMakeTheirContainerUnreadable)
{
    const std::string long_name(150, 'L');
    SwathSpec s;
    s.name = "S";
    s.dims = {{"T", 3}, {"X", 2}};
    // Not even the library's write call takes the long name.
    s.data_fields = {{"short", "T,X", DFNT_INT16}, {long_name, "T,X", DFNT_INT16, 0, false}};
    GridSpec g;
    g.name = "G";
    g.fields = {{"fine", "YDim,XDim", DFNT_INT8}, {long_name, "YDim,XDim", DFNT_INT8, 0, false}};
    GridSpec other;
    other.name = "H";
    other.fields = {{"fine", "YDim,XDim", DFNT_INT8}};
    FileSpec contents;
    contents.swaths = {s};
    contents.grids = {g, other};
    WrittenValues written;
    const RunResult r = convert("long.hdf", contents, &written);
    for (const std::string& failed : {std::string("short"), long_name, std::string("fine")})
        EXPECT_NE(r.out.find("read field " + failed + " failed.\n"), std::string::npos) << failed;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(file_names(r), std::vector<std::string>{"GRID_H_fine.dat"});
    EXPECT_EQ(r.files.at("GRID_H_fine.dat"), written.at("H/fine"));
}

} // namespace
