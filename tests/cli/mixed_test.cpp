#include "cli/harness.h"

#include <hdf.h>

#include <HdfEosDef.h>

namespace {

// One file with a swath, a grid and plain data sets: the SDS pass exports every data set that does not
// store a swath or grid field (dimension scales, merged fields, plain data sets, also one named like a field).
FileSpec mixed_file()
{
    FileSpec contents;
    SwathSpec swath;
    swath.name = "Swath 1";
    swath.dims = {{"Track", 4}, {"Xtrack", 3}};
    swath.geo_fields = {{"Latitude", "Track,Xtrack", DFNT_FLOAT32, HDFE_AUTOMERGE},
                        {"Longitude", "Track,Xtrack", DFNT_FLOAT32, HDFE_AUTOMERGE}};
    swath.data_fields = {{"Radiance", "Track,Xtrack", DFNT_INT16}};
    contents.swaths = {swath};

    GridSpec grid;
    grid.name = "Grid";
    grid.corners = std::vector<double>{-180000000.0, 90000000.0, 180000000.0, -90000000.0};
    grid.fields = {{"Snow", "YDim,XDim", DFNT_UINT8}};
    contents.grids = {grid};

    contents.sds = {{"plain", DFNT_INT32, {{"p", 3}}, true, {0}, ""},
                {"Radiance", DFNT_INT16, {{"q", 2}}, true, {}, ""},      // a listed name, but no field's storage
                {"radiance", DFNT_INT16, {{"q", 2}}, true, {}, ""},      // differs in case: exported
                {"Snowfall", DFNT_INT16, {{"q", 2}}, true, {}, ""},      // a listed name is only its start
                {"Sno", DFNT_INT16, {{"q", 2}}, true, {}, ""}};          // only the start of a listed name
    return contents;
}

class MixedFile : public CliTest {};

TEST_F(MixedFile, SwathThenGridThenTheUnlistedDataSets)
{
    WrittenValues written;
    const RunResult r = convert("mixed.hdf", mixed_file(), &written);
    expect_golden(r.out, "mixed.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(file_names(r),
              (std::vector<std::string>{"GRID_Grid_Snow.dat", "SDS_MRGFLD_Latitude.dat", "SDS_Radiance.dat", "SDS_Sno.dat",
                                        "SDS_Snowfall.dat", "SDS_p.dat", "SDS_plain.dat", "SDS_radiance.dat",
                                        "SWATH_Swath_1_Latitude.dat", "SWATH_Swath_1_Longitude.dat",
                                        "SWATH_Swath_1_Radiance.dat"}));
    EXPECT_EQ(r.files.at("SWATH_Swath_1_Latitude.dat"), written.at("Swath 1/Latitude"));
    EXPECT_EQ(r.files.at("SWATH_Swath_1_Longitude.dat"), written.at("Swath 1/Longitude"));
    EXPECT_EQ(r.files.at("SWATH_Swath_1_Radiance.dat"), written.at("Swath 1/Radiance"));
    EXPECT_EQ(r.files.at("GRID_Grid_Snow.dat"), written.at("Grid/Snow"));
    EXPECT_EQ(r.files.at("SDS_plain.dat"), written.at("plain"));
    EXPECT_EQ(r.files.at("SDS_p.dat"), written.at("p"));
    EXPECT_EQ(r.files.at("SDS_radiance.dat"), written.at("radiance"));
    EXPECT_EQ(r.files.at("SDS_Radiance.dat"), written.at("Radiance"));
    Bytes merged = written.at("Swath 1/Latitude");
    const Bytes& longitude = written.at("Swath 1/Longitude");
    merged.insert(merged.end(), longitude.begin(), longitude.end());
    EXPECT_EQ(r.files.at("SDS_MRGFLD_Latitude.dat"), merged);
}

TEST_F(MixedFile, TheDemoFileConverts)
{
    const RunResult r = convert("demo.hdf", demo_file());
    expect_golden(r.out, "demo.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file_names(r), (std::vector<std::string>{"GRID_Demo_Grid_Temperature.dat", "SDS_row.dat",
                                                       "SDS_sea_temp.dat", "SWATH_Demo_Swath_Latitude.dat",
                                                       "SWATH_Demo_Swath_Longitude.dat", "SWATH_Demo_Swath_Radiance.dat"}));
}

} // namespace
