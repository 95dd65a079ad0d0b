// Converts every real file of the shared data folder and checks the run against the report it printed
// and against what the swath and grid interfaces list.
#include "cli/harness.h"
#include "cli/report_check.h"

#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include <mfhdf.h>

#include <HdfEosDef.h>

namespace {

// Splits a comma-separated name list as the swath and grid inquiry calls fill it; empty items are
// dropped, so "a,,b" gives {"a","b"} and an empty list gives nothing.
std::vector<std::string> split(const std::string& list)
{
    std::vector<std::string> out;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            out.push_back(item);
    return out;
}

using ReadCall = intn (*)(int32, const char*, int32[], int32[], int32[], VOIDP);
using InfoCall = intn (*)(int32, const char*, int32*, int32[], int32*, char*);

/// Calls `visit(output file, field, id, info, read)` for every field the swath and grid interfaces list.
template <typename Visit>
void visit_eos_fields(const fs::path& file, Visit visit)
{
    // The const_cast only adapts the path to the non-const name parameters of the swath and grid
    // calls.
    char* name = const_cast<char*>(file.c_str());
    int32 length = 0;
    // The first inquiry passes a null buffer to learn the length of the name list; a result above
    // zero means the file has swaths, and the list is then fetched into a buffer one byte longer
    // for the terminating zero.
    if (SWinqswath(name, nullptr, &length) > 0) {
        std::string swaths(static_cast<std::size_t>(length) + 1, '\0');
        SWinqswath(name, swaths.data(), &length);
        const int32 fid = SWopen(name, DFACC_READ);
        // Going through c_str() stops at the first zero byte, so the spare terminator byte never
        // becomes part of the last name.
        for (const std::string& s : split(swaths.c_str())) {
            const int32 sw = SWattach(fid, s.c_str());
            // For each swath, geolocation fields come before data fields. The output name joins
            // swath and field, so swath "S" with field "Radiance" gives SWATH_S_Radiance.dat after
            // underscored.
            for (int32 entry : {HDFE_NENTGFLD, HDFE_NENTDFLD}) {
                int32 size = 0;
                // SWnentries reports the length of the comma-separated field list, and the buffer
                // gets one extra byte for the terminator.
                SWnentries(sw, entry, &size);
                std::string list(static_cast<std::size_t>(size) + 1, '\0');
                (entry == HDFE_NENTGFLD ? SWinqgeofields : SWinqdatafields)(sw, list.data(), nullptr, nullptr);
                for (const std::string& f : split(list.c_str()))
                    visit(underscored("SWATH_" + s + "_" + f + ".dat"), f, sw, SWfieldinfo, SWreadfield);
            }
            // The swath is detached right after its fields are visited, so a visitor may use the
            // id only within its own call.
            SWdetach(sw);
        }
        SWclose(fid);
    }
    // The grid pass mirrors the swath pass but lists data fields only, and it reuses `length` for
    // the grid name list.
    if (GDinqgrid(name, nullptr, &length) > 0) {
        std::string grids(static_cast<std::size_t>(length) + 1, '\0');
        GDinqgrid(name, grids.data(), &length);
        const int32 fid = GDopen(name, DFACC_READ);
        for (const std::string& g : split(grids.c_str())) {
            const int32 gd = GDattach(fid, const_cast<char*>(g.c_str()));
            int32 size = 0;
            GDnentries(gd, HDFE_NENTDFLD, &size);
            std::string list(static_cast<std::size_t>(size) + 1, '\0');
            GDinqfields(gd, list.data(), nullptr, nullptr);
            for (const std::string& f : split(list.c_str()))
                visit(underscored("GRID_" + g + "_" + f + ".dat"), f, gd, GDfieldinfo, GDreadfield);
            GDdetach(gd);
        }
        GDclose(fid);
    }
}

// (output file, field name) of every field the swath and grid interfaces list.
std::vector<std::pair<std::string, std::string>> listed_fields(const fs::path& file)
{
    std::vector<std::pair<std::string, std::string>> fields;
    // Only the output name and field name are kept. The id and the calls are ignored because the
    // swath or grid is detached once the visit returns.
    visit_eos_fields(file, [&](const std::string& out, const std::string& field, int32, InfoCall, ReadCall) {
        fields.push_back({out, field});
    });
    return fields;
}

// Every field read whole in one call, by output file name (the later of two fields of one file name
// wins; no value when the read fails): an independent reading of what the output files must hold.

std::optional<Bytes> read_whole_eos_field(int32 id, const std::string& field, InfoCall info, ReadCall read)
{
    // The dimension name list is received into a generously sized buffer and is not used
    // afterwards; only rank, sizes and type matter.
    int32 rank = 0, dims[H4_MAX_VAR_DIMS] = {}, type = 0;
    std::string dimlist(65536, '\0');
    if (info(id, field.c_str(), &rank, dims, &type, dimlist.data()) == FAIL)
        return std::nullopt;
    // The size is the element size times each dimension: int16 (2 bytes) over 40×30 gives 2400.
    // Unlike the SDS path below, rank zero keeps the size of one element.
    std::uint64_t bytes = static_cast<std::uint64_t>(DFKNTsize(type));
    for (int32 i = 0; i < rank; ++i)
        bytes *= static_cast<std::uint64_t>(dims[i]);
    Bytes values(bytes);
    // A zero start, a null stride and an edge equal to the full dimensions read the whole field in
    // one call. An empty field skips the read and yields an empty value rather than a failure.
    std::vector<int32> start(static_cast<std::size_t>(rank), 0);
    if (bytes > 0 && read(id, field.c_str(), start.data(), nullptr, dims, values.data()) == FAIL)
        return std::nullopt;
    return values;
}

// A name used before in the run gets _2, _3, ... before ".dat".
std::string unique_name(std::set<std::string>& used, const std::string& name)
{
    // insert().second is true on a first use. A second "SDS_twin.dat" drops the last four
    // characters to get "SDS_twin" and becomes "SDS_twin_2.dat", and a third becomes "_3". Every
    // caller passes a name ending in ".dat".
    if (used.insert(name).second)
        return name;
    const std::string stem = name.substr(0, name.size() - 4);
    for (int n = 2;; ++n)
        if (used.insert(stem + "_" + std::to_string(n) + ".dat").second)
            return stem + "_" + std::to_string(n) + ".dat";
}

// Builds the expected contents keyed by output name: swath and grid fields first, then each data
// set whose name was not listed as a field. Both passes share one `used` set, so a name collision
// gets its suffix in that same order. The map must hold one entry per report.
std::map<std::string, std::optional<Bytes>> whole_field_values(const fs::path& file,
                                                               const std::set<std::string>& listed)
{
    std::map<std::string, std::optional<Bytes>> values;
    std::set<std::string> used;
    visit_eos_fields(file, [&](const std::string& out, const std::string& field, int32 id, InfoCall info, ReadCall read) {
        values[unique_name(used, out)] = read_whole_eos_field(id, field, info, read);
    });
    int32 attributes = 0;
    // The SD interface is opened apart from the swath and grid calls; if it cannot be opened, no
    // data set entries are added.
    const int32 sd = SDstart(file.c_str(), DFACC_RDONLY);
    int32 count = 0;
    if (sd != FAIL && SDfileinfo(sd, &count, &attributes) != FAIL) {
        for (int32 i = 0; i < count; ++i) {
            const int32 id = SDselect(sd, i);
            char sds_name[H4_MAX_NC_NAME + 1] = {};
            int32 rank = 0, dims[H4_MAX_VAR_DIMS] = {}, type = 0;
            // A data set that is also a listed field is skipped because it was already read
            // through the field calls. The id is released on this path too, and the loop moves on.
            if (id == FAIL || SDgetinfo(id, sds_name, &rank, dims, &type, &attributes) == FAIL || listed.count(sds_name)) {
                SDendaccess(id);
                continue;
            }
            // Rank zero gives 0 bytes, matching parse_reports, which sizes a report without Dim
            // lines as empty. An int16 of 2×5 gives 2×2×5 = 20.
            std::uint64_t bytes = rank == 0 ? 0 : static_cast<std::uint64_t>(DFKNTsize(type));
            for (int32 j = 0; j < rank; ++j)
                bytes *= static_cast<std::uint64_t>(dims[j]);
            Bytes data(bytes);
            std::vector<int32> start(static_cast<std::size_t>(rank), 0);
            // An empty data set counts as read without calling SDreaddata.
            const bool ok = bytes == 0 || SDreaddata(id, start.data(), nullptr, dims, data.data()) != FAIL;
            values[unique_name(used, underscored(std::string("SDS_") + sds_name + ".dat"))] =
                ok ? std::optional<Bytes>(data) : std::nullopt;
            SDendaccess(id);
        }
    }
    // SDend is called only when SDstart succeeded.
    if (sd != FAIL)
        SDend(sd);
    return values;
}

// What the README of the data folder says will fail, by file.
const std::map<std::string, std::string> known_failures = {
    {"sds_compression_deflate_skphuff_szip.hdf", "read SDS SDSszip failed."},
    {"eos_grid_hdfeos219_testdriver_utm_ps_geo_mrgfld.hdf", "read field Extern failed."},
};

// Lists the shared data file names except .md files, sorted so the order of parameters is stable.
// When the folder is absent the list is empty and the suite has no instances.
std::vector<std::string> real_files()
{
    std::vector<std::string> names;
    const fs::path dir = shared_data_dir();
    if (!dir.empty())
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() != ".md")
                names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The parameter is a file name relative to the shared data folder.
class RealFile : public CliTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RealFile, ConvertsAsItsReportSays)
{
    const fs::path path = shared_data_dir() / GetParam();
    const RunResult r = convert_path(path);
    EXPECT_TRUE(r.inputs_unchanged);
    // This is an ASSERT so a crashed run stops the test here; statuses of 128 and above are how a
    // run ended by a signal shows up, as 128 + SIGTERM in the split test.
    ASSERT_LT(r.status, 128) << "killed by a signal";

    // This file is rejected at open with a message on both streams and status 1. It prints no
    // reports, so the checks below do not apply to it.
    if (GetParam() == "odd_hdf5_file_with_hdf_extension.hdf") {
        EXPECT_EQ(r.out, "Open HDFEOS/HDF file " + path.string() + " failed or file doesn't exist.\n\n");
        EXPECT_EQ(r.err, "hdfraw: " + path.string() + ": not an HDF4 file: an HDF5 file\n");
        EXPECT_EQ(r.status, 1);
        return;
    }
    EXPECT_EQ(r.err, "");

    std::vector<std::string> failures;
    // A file with a known failure must print exactly that one failure line, and every other file
    // must print none. failures.front() is streamed only when the expectation fails, which means
    // the vector is not empty.
    const std::vector<ReportedFile> reports = parse_reports(r.out, failures);
    const auto known = known_failures.find(GetParam());
    if (known != known_failures.end())
        EXPECT_EQ(failures, std::vector<std::string>{known->second});
    else
        EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(r.status, failures.empty() ? 0 : 1);

    // The last report of a name wins. A map smaller than the report list means two reports share
    // one file name.
    std::map<std::string, const ReportedFile*> last_report;
    for (const ReportedFile& f : reports)
        last_report[f.name] = &f;
    EXPECT_EQ(last_report.size(), reports.size()) << "two reports name one file";
    std::set<std::string> expected_files;
    for (const auto& [name, report] : last_report) {
        // A failed report must leave no file. Every other report must have a file of the reported
        // size, and the run must have left exactly those files.
        if (report->failed)
            continue;
        expected_files.insert(name);
        ASSERT_TRUE(r.files.count(name)) << name;
        EXPECT_EQ(r.files.at(name).size(), report->bytes) << name;
    }
    EXPECT_EQ(file_names(r), std::vector<std::string>(expected_files.begin(), expected_files.end()));

    std::set<std::string> listed;
    // Each listed field must have a report under its swath or grid output name. No SDS_ file of
    // the same field name may exist, since that field is exported only through the field calls.
    for (const auto& [file, field] : listed_fields(path)) {
        listed.insert(field);
        EXPECT_TRUE(last_report.count(file)) << "no report for listed field " << file;
        EXPECT_FALSE(r.files.count(underscored("SDS_" + field + ".dat"))) << "exported twice: " << field;
    }
    // There must be one whole read per report. An unreadable field must have no file; any other
    // field must match its file byte for byte.
    const std::map<std::string, std::optional<Bytes>> whole = whole_field_values(path, listed);
    EXPECT_EQ(whole.size(), last_report.size());
    for (const auto& [file, values] : whole) {
        if (!values) {
            EXPECT_FALSE(r.files.count(file)) << file << " could not be read, yet it was written";
            continue;
        }
        ASSERT_TRUE(r.files.count(file)) << file;
        EXPECT_TRUE(r.files.at(file) == *values) << file << " differs from a whole read of its field";
    }
}

// Test names may hold only letters, digits and underscores, so "a-b.hdf" becomes "a_b_hdf".
INSTANTIATE_TEST_SUITE_P(SharedData, RealFile, ::testing::ValuesIn(real_files()), [](const auto& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});
// Lets the parameterized suite have no instances when the data folder is absent.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealFile);

// Skips rather than fails without the folder; when the folder is present, it must hold at least
// one file.
TEST(SharedDataFolder, IsPresent)
{
    if (shared_data_dir().empty())
        GTEST_SKIP() << "../shared/data is absent: the real-file tests do not run";
    EXPECT_FALSE(real_files().empty());
}

} // namespace
