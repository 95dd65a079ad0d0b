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
    FileSpec spec;
    spec.swaths = {s};
    WrittenValues written;
    const RunResult r = convert("wide.hdf", spec, &written);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.files.size(), 420u);
    EXPECT_EQ(r.files.at("SWATH_Wide_field_with_a_rather_long_descriptive_name_number_419.dat"),
              written.at("Wide/field_with_a_rather_long_descriptive_name_number_419"));
}

TEST_F(Capacity, MoreThanOneHundredTwentyEightGrids)
{
    FileSpec spec;
    for (int i = 0; i < 140; ++i) {
        GridSpec g;
        g.name = "grid_number_" + std::to_string(i);
        g.x_size = 2;
        g.y_size = 1;
        g.fields = {{"v", "YDim,XDim", DFNT_UINT8}};
        spec.grids.push_back(g);
    }
    WrittenValues written;
    const RunResult r = convert("grids.hdf", spec, &written);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.files.size(), 140u);
    EXPECT_EQ(r.files.at("GRID_grid_number_139_v.dat"), written.at("grid_number_139/v"));
}

TEST_F(Capacity, ADataSetWithoutDimensionsGivesAnEmptyFile)
{
    FileSpec spec;
    spec.sds = {{"scalar", DFNT_INT32, {}, true, {}, ""}};
    const RunResult r = convert("scalar.hdf", spec);
    EXPECT_EQ(r.out, "\n int32  SDS_scalar.dat (  Data type: signed 32-bit integer\n  Number of Dimensions: 0\n\n");
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(r.files.count("SDS_scalar.dat"));
    EXPECT_TRUE(r.files.at("SDS_scalar.dat").empty());
}

} // namespace
