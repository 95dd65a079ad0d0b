/*
 * Runs the converter on generated files that hold EOS grids. It checks the report against golden
 * text and each field's output file against the bytes the builder wrote. grid_cases lists
 * parameterised cases covering several projections, spheroid codes, corner sets, an extra
 * dimension, a grid with no fields and grids in one file that share a shape. GridExport builds
 * each case through CliTest::convert, compares standard output with <case name>.txt and matches
 * every written value set to a GRID_ file named by underscored. GridFailures runs as nobody in a
 * read-only directory, and GridValues checks tiled, deflated fields byte for byte.
 */
#include "cli/harness.h"

#include <hdf.h>

#include <HdfEosDef.h>

namespace {

// One parameterised case: name is the test's suffix and also the stem of both the input file and
// the golden report.
struct GridCase {
    std::string name;
    std::vector<GridSpec> grids;
};

// Returns a grid with one float32 Temperature field over YDim,XDim, which callers then change.
// Passing std::nullopt for corners leaves them unset, as the "Default" grid does.
GridSpec grid(const std::string& name, int projection, std::optional<std::vector<double>> corners)
{
    GridSpec g;
    g.name = name;
    g.projection = projection;
    g.corners = std::move(corners);
    g.fields = {{"Temperature", "YDim,XDim", DFNT_FLOAT32}};
    return g;
}

const std::vector<double> packed_world = {-180000000.0, 90000000.0, 180000000.0, -90000000.0};
const std::vector<double> metres = {210584.50041, 3322395.95445, 813931.10959, 2214162.53278};

std::vector<GridCase> grid_cases()
{
    std::vector<GridCase> cases;

    // The geographic case puts three grids in one file: this one with an extra Time dimension of 2
    // and fields of ranks one to three, a second with its own corners, and a third with none.
    GridSpec geographic = grid("G 2", GCTP_GEO, packed_world);
    geographic.extra_dims = {{"Time", 2}};
    geographic.fields = {{"Sea Ice", "YDim,XDim", DFNT_INT8}, {"T", "Time,YDim,XDim", DFNT_FLOAT64},
                         {"Counts", "XDim", DFNT_INT32}};
    GridSpec packed_fraction = grid("Fractions", GCTP_GEO, std::vector<double>{45030015.5, 10075000.0, -120030000.0, 0.0});
    cases.push_back({"grid_geographic", {geographic, packed_fraction, grid("Default", GCTP_GEO, std::nullopt)}});

    GridSpec utm = grid("UTM", GCTP_UTM, metres);
    utm.zone = 10;
    utm.spheroid = 0;
    utm.origin = HDFE_GD_LR;
    cases.push_back({"grid_utm_zone", {utm}});

    GridSpec spcs = grid("SPCS", GCTP_SPCS, metres);
    spcs.zone = 3101;
    spcs.spheroid = 8;
    GridSpec albers = grid("Albers", GCTP_ALBERS, metres);
    albers.spheroid = 12;
    // Only Albers is given an explicit parameter array here. SPCS differs from it by its zone and
    // spheroid instead.
    albers.parameters = {6378137.0, -1.0, 29030000.0, 45030000.0, -96000000.0, 23000000.0, 0.0, 0.0};
    cases.push_back({"grid_unnamed_codes", {spcs, albers}});

    std::vector<GridSpec> spheroids;
    // These are four polar stereographic grids that differ only in the spheroid code, including
    // -1, so each code's report line is checked. The names come out as PS12, PS19, PS-1 and PS20.
    for (int code : {12, 19, -1, 20}) {
        GridSpec ps = grid("PS" + std::to_string(code), GCTP_PS, metres);
        ps.spheroid = code;
        ps.parameters = {6371007.181, 0.0, 0.0, 0.0, -45000000.0, 70000000.0};
        spheroids.push_back(ps);
    }
    cases.push_back({"grid_spheroids", spheroids});

    // Empty has its fields cleared, so the report must cover a grid with nothing to write. First
    // and Second follow it in the same file.
    GridSpec empty = grid("Empty", GCTP_GEO, packed_world);
    empty.fields.clear();
    GridSpec first = grid("First", GCTP_GEO, packed_world);
    GridSpec second = grid("Second", GCTP_SNSOID, metres);
    second.spheroid = -1;
    second.parameters = {6371007.181};
    second.origin = HDFE_GD_UR;
    cases.push_back({"grid_empty_and_twins", {empty, first, second}});
    return cases;
}

// Keeps test names readable and stable in CTest.
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class GridExport : public CliTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(GridExport, ReportAndFiles)
{
    WrittenValues written;
    FileSpec contents;
    contents.grids = GetParam().grids;
    // written receives the builder's values keyed "grid/field". The loop below turns each key into
    // the name of the file expected for it.
    const RunResult r = convert(GetParam().name + ".hdf", contents, &written);
    expect_golden(r.out, GetParam().name + ".txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.inputs_unchanged);
    // The equal sizes, together with the lookups below, mean the run left exactly one file per
    // written field and nothing else.
    EXPECT_EQ(r.files.size(), written.size());
    for (const auto& [key, bytes] : written) {
        // For example, key "G 2/T" becomes GRID_G_2_T.dat, since underscored maps both the blank
        // and the slash to "_".
        const std::string file = underscored("GRID_" + key + ".dat");
        ASSERT_TRUE(r.files.count(file)) << file;
        EXPECT_EQ(r.files.at(file), bytes) << file;
    }
}

// The lambda names each instance after its case, so gtest's test names match the golden file
// names.
INSTANTIATE_TEST_SUITE_P(Fixtures, GridExport, ::testing::ValuesIn(grid_cases()),
                         [](const auto& info) { return info.param.name; });

class GridFailures : public CliTest {};

TEST_F(GridFailures, TheGridFileIsCreatedAfterItsReport)
{
    // Dropping to nobody makes the mode 0555 directory deny writes, since root's writes would not
    // be refused.
    RunOptions read_only;
    read_only.as_nobody = true;
    read_only.read_only_cwd = true;
    FileSpec contents;
    contents.grids = {grid("G", GCTP_GEO, packed_world)};
    const RunResult r = convert("ro.hdf", contents, nullptr, read_only);
    // The failed-open line must come right after the field's last dimension line, so a field's
    // report is printed before its file is opened.
    const std::string tail = "    Dim 2:  \"XDim\" = 4\nopen output file GRID_G_Temperature.dat failed.\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    // Standard error carries the file name with the system's reason.
    EXPECT_EQ(r.err, "hdfraw: GRID_G_Temperature.dat: Permission denied\n");
    EXPECT_EQ(r.status, 1);
    // Exit status is 1, and not even a partial file remains in the directory.
    EXPECT_TRUE(r.files.empty());
}

} // namespace

namespace {

class GridValues : public CliTest {};

TEST_F(GridValues, TiledAndCompressedFieldsKeepEveryByteInPlace)
{
    GridSpec g = grid("Tiles", GCTP_GEO, packed_world);
    // This grid is larger than the others, tiled and deflated, so the converter has to read
    // through tiles and compression for both fields.
    g.x_size = 1200;
    g.y_size = 1000;
    g.tiles = {100, 120};
    g.deflate = true;
    g.fields = {{"Elevation", "YDim,XDim", DFNT_INT16}, {"Height", "YDim,XDim", DFNT_FLOAT32}};
    FileSpec contents;
    contents.grids = {g};
    WrittenValues written;
    const RunResult r = convert("tiles.hdf", contents, &written);
    EXPECT_EQ(r.status, 0) << r.out;
    // Whole files are compared with the builder's values, so a single misplaced byte fails.
    EXPECT_EQ(r.files.at("GRID_Tiles_Elevation.dat"), written.at("Tiles/Elevation"));
    EXPECT_EQ(r.files.at("GRID_Tiles_Height.dat"), written.at("Tiles/Height"));
}

} // namespace
