// Nothing is lost to a name: every output file has a name of its own within a run, a plain data set
// that only shares its name with a field is exported, and output files never follow planted links.
#include "cli/harness.h"

#include <fstream>

#include <hdf.h>

namespace {

class Names : public CliTest {};

// Collects output file names from the report in report order. A candidate line starts with a blank
// after a newline; the name is the text after the first double blank up to " (". If a third blank
// follows the double blank, the line is skipped, and the " (" must lie on the same line. Example:
// " int16  SDS_temperature.dat (level=5)" yields "SDS_temperature.dat".
std::vector<std::string> reported_files(const std::string& out)
{
    std::vector<std::string> names;
    for (std::size_t at = out.find("\n "); at != std::string::npos; at = out.find("\n ", at + 1)) {
        const std::size_t file = out.find("  ", at + 2);
        const std::size_t end = out.find(" (", file);
        if (file != std::string::npos && end != std::string::npos && out.compare(file + 2, 1, " ") != 0 &&
            out.find('\n', at + 1) > end)
            names.push_back(out.substr(file + 2, end - file - 2));
    }
    return names;
}

// Names differing only in blanks, slashes and underscores map to one underscored name, and later
// ones get "_2". A numbered name that is already taken is numbered again: "a_b_2" comes after
// "a/b" has taken SDS_a_b_2.dat, so it becomes SDS_a_b_2_2.dat.
TEST_F(Names, NamesThatCollideGetNumberedFilesInReportOrder)
{
    FileSpec contents;
    SwathSpec swath;
    swath.name = "S";
    swath.dims = {{"Track", 4}, {"Xtrack", 3}};
    swath.data_fields = {{"Cloud Mask", "Track,Xtrack", DFNT_UINT8}, {"Cloud_Mask", "Track,Xtrack", DFNT_INT16}};
    contents.swaths = {swath};
    GridSpec g1, g2;
    g1.name = "G 1";
    g1.fields = {{"T", "YDim,XDim", DFNT_FLOAT32}};
    g2.name = "G_1";
    g2.fields = {{"T", "YDim,XDim", DFNT_INT32}};
    contents.grids = {g1, g2};
    contents.sds = {{"a b", DFNT_INT16, {{"n", 3}}, true, {}, ""},
                    {"a/b", DFNT_INT32, {{"n", 3}}, true, {}, ""},
                    {"a_b_2", DFNT_INT8, {{"n", 3}}, true, {}, ""}};
    WrittenValues written;
    const RunResult r = convert("collide.hdf", contents, &written);
    EXPECT_EQ(r.status, 0) << r.out;
    // The list follows the report's order rather than sorted order, which is why reported_files is
    // used here instead of file_names.
    const std::vector<std::string> expected = {"SWATH_S_Cloud_Mask.dat", "SWATH_S_Cloud_Mask_2.dat",
                                               "GRID_G_1_T.dat",         "GRID_G_1_T_2.dat",
                                               "SDS_a_b.dat",            "SDS_a_b_2.dat",
                                               "SDS_a_b_2_2.dat"};
    EXPECT_EQ(reported_files(r.out), expected);
    // Each numbered file must hold the values of the data set that came later in the report, not
    // just exist.
    EXPECT_EQ(r.files.at("SWATH_S_Cloud_Mask.dat"), written.at("S/Cloud Mask"));
    EXPECT_EQ(r.files.at("SWATH_S_Cloud_Mask_2.dat"), written.at("S/Cloud_Mask"));
    EXPECT_EQ(r.files.at("GRID_G_1_T.dat"), written.at("G 1/T"));
    EXPECT_EQ(r.files.at("GRID_G_1_T_2.dat"), written.at("G_1/T"));
    EXPECT_EQ(r.files.at("SDS_a_b.dat"), written.at("a b"));
    EXPECT_EQ(r.files.at("SDS_a_b_2.dat"), written.at("a/b"));
    EXPECT_EQ(r.files.at("SDS_a_b_2_2.dat"), written.at("a_b_2"));
    // The size check rules out any extra file, such as a leftover unnumbered or temporary one.
    EXPECT_EQ(r.files.size(), expected.size());
}

// Hybrid files as some producers write them: a swath or a grid, plus a plain data set of another
// shape that bears a field's name.
TEST_F(Names, APlainDataSetNamedLikeASwathOrGridFieldIsExported)
{
    FileSpec contents;
    SwathSpec swath;
    swath.name = "Swath";
    swath.dims = {{"Track", 4}, {"Xtrack", 3}};
    swath.data_fields = {{"temperature", "Track,Xtrack", DFNT_FLOAT32}};
    contents.swaths = {swath};
    GridSpec grid;
    grid.name = "Grid";
    grid.fields = {{"pressure", "YDim,XDim", DFNT_FLOAT64}};
    contents.grids = {grid};
    // These data sets share the fields' names but have another type and a one-dimensional level
    // shape, so they are separate data sets the SDS pass must still export.
    contents.sds = {{"temperature", DFNT_INT16, {{"level", 5}}, true, {}, ""},
                    {"pressure", DFNT_INT32, {{"level", 5}}, true, {}, ""}};
    WrittenValues written;
    const RunResult r = convert("hybrid.hdf", contents, &written);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(file_names(r), (std::vector<std::string>{"GRID_Grid_pressure.dat", "SDS_pressure.dat",
                                                       "SDS_temperature.dat", "SWATH_Swath_temperature.dat"}));
    EXPECT_EQ(r.files.at("SWATH_Swath_temperature.dat"), written.at("Swath/temperature"));
    EXPECT_EQ(r.files.at("GRID_Grid_pressure.dat"), written.at("Grid/pressure"));
    EXPECT_EQ(r.files.at("SDS_temperature.dat"), written.at("temperature"));
    EXPECT_EQ(r.files.at("SDS_pressure.dat"), written.at("pressure"));
    // The plain data set's report line shows its own type and shape, not those of the field with
    // the same name.
    EXPECT_NE(r.out.find(" int16  SDS_temperature.dat (level=5)\n"), std::string::npos) << r.out;
}

TEST_F(Names, OutputFilesNeverFollowPlantedLinks)
{
    FileSpec contents;
    contents.sds = {{"lat", DFNT_INT32, {{"n", 4}}, true, {}, ""}};
    // The file is built without convert so the links can be planted in out/ before the run.
    build_file(input("links.hdf").string(), contents);
    const fs::path final_target = root_ / "in" / "final-target";
    const fs::path temporary_target = root_ / "in" / "temporary-target";
    std::ofstream(final_target) << "not yours";
    std::ofstream(temporary_target) << "not yours either";
    // Both the final output name and its temporary ".partial" name are made links to files outside
    // out/.
    fs::create_symlink(final_target, out_dir() / "SDS_lat.dat");
    fs::create_symlink(temporary_target, out_dir() / ".SDS_lat.dat.partial");
    const RunResult r = convert_path(input("links.hdf"));
    EXPECT_EQ(r.status, 0) << r.out;
    // Both targets keep their text, so neither the temporary write nor the final one went through
    // a link.
    EXPECT_EQ(read_text(final_target), "not yours");
    EXPECT_EQ(read_text(temporary_target), "not yours either");
    EXPECT_FALSE(fs::is_symlink(out_dir() / "SDS_lat.dat"));
    // The link is replaced by a regular file that holds field_values for an int32 data set of 4
    // named lat.
    EXPECT_EQ(r.files.at("SDS_lat.dat"), field_values(DFNT_INT32, {4}, "lat"));
    EXPECT_EQ(file_names(r), std::vector<std::string>{"SDS_lat.dat"}) << "no temporary file is left";
}

} // namespace
