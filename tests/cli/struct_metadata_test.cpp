// Where the structural metadata and the data set that stores a field disagree, the field is what the
// swath and grid calls make of the metadata: its type, its dimension names and sizes, and for a type
// they cannot size the end of the run.
#include "cli/harness.h"

namespace {

class MetadataDisagrees : public CliTest {};

Bytes first_bytes(const Bytes& bytes, std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)); }

TEST_F(MetadataDisagrees, ASixtyFourBitTypeEndsTheRunAtThatField)
{
    struct Case {
        const char* fixture;
        std::string failed, before;
    };
    for (const Case& c : {Case{"metadata_int64_swath.hdf", "SWATH_Wide_Counts.dat (Track=4,Xtrack=3)", "SWATH_Wide_Latitude.dat"},
                          Case{"metadata_int64_grid.hdf", "GRID_Wide_Counts.dat (YDim=4,XDim=4)", "GRID_Wide_Level.dat"}}) {
        SCOPED_TRACE(c.fixture);
        fs::remove_all(out_dir());
        fs::create_directories(out_dir());
        WrittenValues written;
        const RunResult r = convert(c.fixture, fixture_corpus().at(c.fixture), &written);
        EXPECT_EQ(r.status, 1);
        const std::string report = "\n unknown  " + c.failed + "\n  Data type: unknown\n  Number of Dimensions: 2\n";
        EXPECT_NE(r.out.find(report), std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - 35), "\nAllocate memory for field failed.\n");
        EXPECT_EQ(r.out.find("Later"), r.out.rfind("Later"));   // listed once, never reported
        EXPECT_EQ(file_names(r), std::vector<std::string>{c.before});
        EXPECT_EQ(r.files.at(c.before), written.at(std::string("Wide/") + (c.before.find("Level") != std::string::npos ? "Level" : "Latitude")));
    }
}

TEST_F(MetadataDisagrees, ADimensionSizeOrNameIsTheMetadatas)
{
    WrittenValues written;
    const RunResult r = convert("metadata_shapes.hdf", fixture_corpus().at("metadata_shapes.hdf"), &written);
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* line : {" int16  SWATH_Shapes_Sized.dat (Band=1,Track=4,Xtrack=3)\n",
                             " uint8  SWATH_Shapes_Named.dat (Chan=2,Track=4,Xtrack=3)\n",
                             " int32  SWATH_Shapes_Agrees.dat (Chan=2,Track=4,Xtrack=3)\n",
                             " uint8  GRID_Planes_Named.dat (Chan=2,YDim=4,XDim=4)\n",
                             " int32  GRID_Planes_Agrees.dat (Chan=2,YDim=4,XDim=4)\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    // The swath calls read as many bands as the metadata has: the first of the two written.
    EXPECT_EQ(r.files.at("SWATH_Shapes_Sized.dat"), first_bytes(written.at("Shapes/Sized"), 1 * 4 * 3 * 2));
    EXPECT_EQ(r.files.at("SWATH_Shapes_Named.dat"), written.at("Shapes/Named"));
    EXPECT_EQ(r.files.at("GRID_Planes_Named.dat"), written.at("Planes/Named"));
    EXPECT_EQ(r.files.at("GRID_Planes_Agrees.dat"), written.at("Planes/Agrees"));
}

} // namespace
