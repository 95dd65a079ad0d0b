// An output name that cannot be taken (a directory stands there, the name is too long for the file
// system) ends the run with "open output file NAME failed.", as an uncreatable file always did, and
// leaves exactly the files reported before it, for every number of workers.
#include "cli/harness.h"

#include <algorithm>
#include <regex>
#include <sstream>

#include <hdf.h>

namespace {

struct UntakableCase {
    std::string label;
    std::string blocked;   // the output name that cannot be taken
    bool directory;        // a directory is made under the name; otherwise the name itself is too long
};

FileSpec three_kinds(const std::string& long_sds_name)
{
    FileSpec contents;
    SwathSpec swath;
    swath.name = "S";
    swath.dims = {{"Track", 4}, {"Xtrack", 3}};
    swath.geo_fields = {{"Latitude", "Track,Xtrack", DFNT_FLOAT32}};
    swath.data_fields = {{"Radiance", "Track,Xtrack", DFNT_INT16}, {"Mask", "Track,Xtrack", DFNT_UINT8}};
    contents.swaths = {swath};
    GridSpec grid;
    grid.name = "G";
    grid.corners = std::vector<double>{-180000000.0, 90000000.0, 180000000.0, -90000000.0};
    grid.fields = {{"T", "YDim,XDim", DFNT_FLOAT32}, {"U", "YDim,XDim", DFNT_INT32}};
    contents.grids = {grid};
    contents.sds = {{"first", DFNT_INT32, {{"a", 2}}, true, {}, ""},
                    {long_sds_name, DFNT_INT16, {{"b", 3}}, true, {}, ""},
                    {"last", DFNT_INT8, {{"c", 4}}, true, {}, ""}};
    return contents;
}

const std::string long_name(255, 'n');

void PrintTo(const UntakableCase& c, std::ostream* os) { *os << c.label; }

std::vector<UntakableCase> untakable_cases()
{
    return {
        {"SwathFieldUnderADirectory", "SWATH_S_Radiance.dat", true},
        {"GridFieldUnderADirectory", "GRID_G_T.dat", true},
        {"DataSetUnderADirectory", "SDS_first.dat", true},
        {"DataSetNameOverTheFileSystemLimit", "SDS_" + long_name + ".dat", false},
    };
}

// The output file names a report lists, in order.
std::vector<std::string> reported(const std::string& out)
{
    static const std::regex line(R"(^ \S+  (\S+) \()");
    std::vector<std::string> names;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, line))
            names.push_back(m[1]);
    }
    return names;
}

class UntakableNames : public CliTest, public ::testing::WithParamInterface<std::tuple<UntakableCase, int>> {};

TEST_P(UntakableNames, EndTheRunAsAnUncreatableFileAndLeaveOnlyTheFilesReportedBefore)
{
    const auto& [c, jobs] = GetParam();
    ASSERT_EQ(("SDS_" + long_name + ".dat").size(), 263u);
    build_file(input("f.hdf").string(), three_kinds(long_name));

    // What an unhindered run reports and writes is the reference for the one that is stopped.
    const fs::path clean = root_ / "clean";
    fs::create_directories(clean);
    const RunResult whole = run_hdfraw(clean, {input("f.hdf").string()});
    ASSERT_EQ(whole.status, 1) << "the long name fails in the unhindered run too:\n" << whole.out;
    const std::size_t at = whole.out.find("  " + c.blocked + " (");
    ASSERT_NE(at, std::string::npos) << whole.out;
    const std::size_t report_start = whole.out.rfind('\n', whole.out.rfind('\n', at) - 1);
    const std::size_t report_end = std::min(whole.out.find("\n\n", at), whole.out.find("\nopen output file", at)) + 1;
    // A swath field's file is created before its report; other files after theirs.
    const bool swath = c.blocked.rfind("SWATH_", 0) == 0;
    const std::string expected = whole.out.substr(0, swath ? report_start + 1 : report_end) + "open output file " +
                                 c.blocked + " failed.\n";

    if (c.directory)
        fs::create_directories(out_dir() / c.blocked / "inside");
    const RunResult r = run_hdfraw(out_dir(), {"-j", std::to_string(jobs), "-m", "m.json", input("f.hdf").string()});
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hdfraw: " + c.blocked + ": " + (c.directory ? "Is a directory" : "File name too long") + "\n");

    std::vector<std::string> left;
    for (const std::string& name : reported(expected))
        if (name != c.blocked)
            left.push_back(name);
    if (c.directory)
        left.push_back(c.blocked);
    left.push_back("m.json");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(file_names(r), left);
    for (const std::string& name : left) {
        if (name != c.blocked && name != "m.json") {
            EXPECT_EQ(r.files.at(name), whole.files.at(name)) << name;
        }
    }
    if (c.directory) {
        EXPECT_TRUE(fs::exists(out_dir() / c.blocked / "inside")) << "the directory is left alone";
    }

    const std::string manifest = read_text(out_dir() / "m.json");
    EXPECT_NE(manifest.find("\"stopped\":\"open output file " + c.blocked + " failed.\""), std::string::npos);
    const std::size_t entry = manifest.find("\"file\":\"" + c.blocked + "\"");
    ASSERT_NE(entry, std::string::npos);
    const std::string status = "\"status\":\"open failed\"";
    EXPECT_EQ(manifest.compare(manifest.find("\"status\":", entry), status.size(), status), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, UntakableNames,
                         ::testing::Combine(::testing::ValuesIn(untakable_cases()), ::testing::Values(1, 2)),
                         [](const auto& info) {
                             return std::get<0>(info.param).label + "_j" + std::to_string(std::get<1>(info.param));
                         });

} // namespace
