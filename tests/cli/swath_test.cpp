/*
 * Builds HDF-EOS swath inputs through the harness and runs the converter on each. Each run must
 * match a golden report and exit with status 0, print nothing on standard error and leave the
 * input unchanged. It must also write one SWATH_ file per written field, holding exactly the bytes
 * that went into that field. swath_cases supplies four fixtures: regular dimension maps, an index
 * map, swaths with only geo fields, only data fields or none, and two swaths that share a field
 * name. Two failure tests check two limits. An unwritable working directory stops the run at the
 * first swath field. A file size limit removes the field whose write fails while another field
 * keeps its bytes.
 */
#include "cli/harness.h"

#include <hdf.h>

#include <HdfEosDef.h>

namespace {

struct EosCase {
    std::string name;
    FileSpec contents;
};

// Every swath and grid field has its file with the bytes that went into the input, and nothing else
// is written (the SDS pass skips every listed field).
void expect_eos_files(const RunResult& r, const WrittenValues& written, const std::string& prefix)
{
    // Keys of written become file names, e.g. "Swath 1/Cloud Mask" with prefix "SWATH_" is
    // expected at "SWATH_Swath_1_Cloud_Mask.dat", as the full-disk test below also relies on.
    std::map<std::string, Bytes> expected;
    for (const auto& [key, bytes] : written)
        expected[underscored(prefix + key + ".dat")] = bytes;
    // The count check catches extra files, such as a field also written by the SDS pass, which the
    // per-name loop alone would miss.
    EXPECT_EQ(r.files.size(), expected.size());
    for (const auto& [file, bytes] : expected) {
        // ASSERT stops this helper before at() would throw on a missing name, and the streamed
        // name tells which file is absent.
        ASSERT_TRUE(r.files.count(file)) << file;
        EXPECT_EQ(r.files.at(file), bytes) << file;
    }
}

SwathSpec mapped_swath()
{
    SwathSpec s;
    s.name = "Swath 1";
    s.dims = {{"GeoTrack", 3}, {"GeoXtrack", 2}, {"DataTrack", 6}, {"DataXtrack", 4}, {"Bands", 2}};
    s.maps = {{"GeoTrack", "DataTrack", 0, 2}, {"GeoXtrack", "DataXtrack", 1, 2}};
    s.geo_fields = {{"Latitude", "GeoTrack,GeoXtrack", DFNT_FLOAT32}, {"Longitude", "GeoTrack,GeoXtrack", DFNT_FLOAT32},
                    {"Time", "GeoTrack", DFNT_FLOAT64}};
    s.data_fields = {{"Cloud Mask", "DataTrack,DataXtrack", DFNT_UINT8},
                     {"Radiance", "Bands,DataTrack,DataXtrack", DFNT_INT16}};
    return s;
}

std::vector<EosCase> swath_cases()
{
    std::vector<EosCase> cases;
    // The file holds just this one swath and no grids or data sets.
    cases.push_back({"swath_regular_maps", {{mapped_swath()}, {}, {}}});

    SwathSpec indexed;
    indexed.name = "Indexed";
    indexed.dims = {{"GeoTrack", 3}, {"DataTrack", 5}};
    indexed.index_maps = {{"GeoTrack", "DataTrack", {0, 2, 4}}};
    indexed.geo_fields = {{"Latitude", "GeoTrack", DFNT_FLOAT32}};
    // Counts mixes a data dimension with a geo dimension, so its rank and order differ from the
    // geolocation field.
    indexed.data_fields = {{"Counts", "DataTrack,GeoTrack", DFNT_UINT16}};
    cases.push_back({"swath_indexed_maps", {{indexed}, {}, {}}});

    SwathSpec geo_only = mapped_swath();
    geo_only.name = "GeoOnly";
    geo_only.data_fields.clear();
    SwathSpec data_only = mapped_swath();
    data_only.name = "DataOnly";
    data_only.geo_fields.clear();
    // A swath with a dimension but no fields, placed between the other two, so the report must
    // pass over an empty swath in the middle of the list.
    SwathSpec empty;
    empty.name = "Empty";
    empty.dims = {{"Track", 4}};
    cases.push_back({"swath_one_group_or_none", {{geo_only, empty, data_only}, {}, {}}});

    SwathSpec second = mapped_swath();
    second.name = "Swath 2";
    // Same field name Radiance as the first swath but another type and rank; the two output names
    // differ only by the swath part.
    second.maps = {{"GeoTrack", "DataTrack", 0, 1}, {"GeoXtrack", "DataXtrack", 0, 2}};
    second.data_fields = {{"Radiance", "DataTrack,DataXtrack", DFNT_INT32}};
    cases.push_back({"swath_two_with_one_field_name", {{mapped_swath(), second}, {}, {}}});
    return cases;
}

// Keeps test names readable and stable in CTest.
void PrintTo(const EosCase& c, std::ostream* os) { *os << c.name; }

class SwathExport : public CliTest, public ::testing::WithParamInterface<EosCase> {};

TEST_P(SwathExport, ReportAndFiles)
{
    WrittenValues written;
    const RunResult r = convert(GetParam().name + ".hdf", GetParam().contents, &written);
    expect_golden(r.out, GetParam().name + ".txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.inputs_unchanged);
    expect_eos_files(r, written, "SWATH_");
}

// Naming each instance after its case keeps the test name equal to the stem of its .hdf input and
// golden .txt.
INSTANTIATE_TEST_SUITE_P(Fixtures, SwathExport, ::testing::ValuesIn(swath_cases()),
                         [](const auto& info) { return info.param.name; });

class SwathFailures : public CliTest {};

// Running as nobody in a read-only directory makes the very first output open fail. The report
// must end right after the swath heading, before any field line, and no file may be left.
TEST_F(SwathFailures, TheSwathFileIsCreatedBeforeTheReportSoAnOpenFailurePrintsNone)
{
    RunOptions read_only;
    read_only.as_nobody = true;
    read_only.read_only_cwd = true;
    const RunResult r = convert("ro.hdf", {{mapped_swath()}, {}, {}}, nullptr, read_only);
    const std::string tail = "\nSwath \"Swath 1\" contains following field(s):\nopen output file SWATH_Swath_1_Latitude.dat failed.\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(r.err, "hdfraw: SWATH_Swath_1_Latitude.dat: Permission denied\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.files.empty());
}

TEST_F(SwathFailures, AFullDiskRemovesTheFieldAndTheRunGoesOn)
{
    SwathSpec s = mapped_swath();
    // Radiance grows to 2 × 60 × 40 int16 = 9600 bytes, above the 4000-byte limit, while Cloud
    // Mask at 60 × 40 uint8 = 2400 bytes still fits.
    s.dims = {{"GeoTrack", 3}, {"GeoXtrack", 2}, {"DataTrack", 60}, {"DataXtrack", 40}, {"Bands", 2}};
    RunOptions limited;
    limited.file_size_limit = 4000;
    WrittenValues written;
    const RunResult r = convert("full.hdf", {{s}, {}, {}}, &written, limited);
    EXPECT_NE(r.out.find("write output file SWATH_Swath_1_Radiance.dat failed.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.files.count("SWATH_Swath_1_Radiance.dat"));
    // The failed field must not reappear as a plain data set file either.
    EXPECT_FALSE(r.files.count("SDS_Radiance.dat")) << "a failed field stays listed";
    EXPECT_EQ(r.files.at("SWATH_Swath_1_Cloud_Mask.dat"), written.at("Swath 1/Cloud Mask"));
}

} // namespace
