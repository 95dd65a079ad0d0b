// Converts every real file of the shared data folder and checks the run against the report it printed
// and against what the swath and grid interfaces list.
#include "cli/harness.h"

#include <regex>
#include <set>
#include <sstream>

#include <mfhdf.h>

#include <HdfEosDef.h>

namespace {

struct ReportedFile {
    std::string name;
    std::uint64_t bytes = 0;
    bool failed = false;   // its read-failure message followed the report
};

std::uint64_t element_size(const std::string& type)
{
    static const std::map<std::string, std::uint64_t> sizes = {
        {"uchar8", 1}, {"char8", 1}, {"int8", 1}, {"uint8", 1}, {"int16", 2}, {"uint16", 2},
        {"int32", 4},  {"uint32", 4}, {"float32", 4}, {"float64", 8}};
    const auto it = sizes.find(type);
    return it == sizes.end() ? 0 : it->second;
}

// Field reports in order, the later of two reports of one file name last.
std::vector<ReportedFile> parse_reports(const std::string& out, std::vector<std::string>& failures)
{
    static const std::regex first_line(R"(^ (\S*)  (.+) \((.*)$)");
    static const std::regex dim_line(R"(^    Dim \d+:  ".*" = (-?\d+)$)");
    static const std::regex failure(R"(^(read SDS|read field|write output file) .* failed\.$)");
    std::vector<ReportedFile> reports;
    std::istringstream lines(out);
    std::string line, type;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, first_line) && m[2].str().size() > 4 &&
            m[2].str().compare(m[2].str().size() - 4, 4, ".dat") == 0) {
            type = m[1];
            reports.push_back({m[2], element_size(type), false});
        } else if (std::regex_match(line, m, dim_line) && !reports.empty()) {
            reports.back().bytes *= std::stoull(m[1]);
        } else if (std::regex_match(line, failure)) {
            failures.push_back(line);
            if (!reports.empty())
                reports.back().failed = true;
        }
    }
    return reports;
}

std::vector<std::string> split(const std::string& list)
{
    std::vector<std::string> out;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty())
            out.push_back(item);
    return out;
}

std::string underscored(std::string name)
{
    for (char& c : name)
        if (c == ' ' || c == '/' || c == '\\')
            c = '_';
    return name;
}

// "SWATH_<swath>_<field>.dat" for every field the swath interface lists, "GRID_..." likewise.
std::vector<std::pair<std::string, std::string>> listed_fields(const fs::path& file)
{
    std::vector<std::pair<std::string, std::string>> fields;   // (output file, field name)
    char* name = const_cast<char*>(file.c_str());
    int32 length = 0;
    if (SWinqswath(name, nullptr, &length) > 0) {
        std::string swaths(static_cast<std::size_t>(length) + 1, '\0');
        SWinqswath(name, swaths.data(), &length);
        const int32 fid = SWopen(name, DFACC_READ);
        for (const std::string& s : split(swaths.c_str())) {
            const int32 sw = SWattach(fid, s.c_str());
            for (int32 entry : {HDFE_NENTGFLD, HDFE_NENTDFLD}) {
                int32 size = 0;
                SWnentries(sw, entry, &size);
                std::string list(static_cast<std::size_t>(size) + 1, '\0');
                (entry == HDFE_NENTGFLD ? SWinqgeofields : SWinqdatafields)(sw, list.data(), nullptr, nullptr);
                for (const std::string& f : split(list.c_str()))
                    fields.push_back({underscored("SWATH_" + s + "_" + f + ".dat"), f});
            }
            SWdetach(sw);
        }
        SWclose(fid);
    }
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
                fields.push_back({underscored("GRID_" + g + "_" + f + ".dat"), f});
            GDdetach(gd);
        }
        GDclose(fid);
    }
    return fields;
}

// What the README of the data folder says will fail, by file.
const std::map<std::string, std::string> known_failures = {
    {"sds_compression_deflate_skphuff_szip.hdf", "read SDS SDSszip failed."},
    {"eos_grid_hdfeos219_testdriver_utm_ps_geo_mrgfld.hdf", "read field Extern failed."},
};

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

class RealFile : public CliTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RealFile, ConvertsAsItsReportSays)
{
    const fs::path path = shared_data_dir() / GetParam();
    const RunResult r = convert_path(path);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.inputs_unchanged);
    ASSERT_LT(r.status, 128) << "killed by a signal";

    if (GetParam() == "odd_hdf5_file_with_hdf_extension.hdf") {
        EXPECT_EQ(r.out, "Open HDFEOS/HDF file " + path.string() + " failed or file doesn't exist.\n\n");
        EXPECT_EQ(r.status, 1);
        return;
    }

    std::vector<std::string> failures;
    const std::vector<ReportedFile> reports = parse_reports(r.out, failures);
    const auto known = known_failures.find(GetParam());
    if (known != known_failures.end())
        EXPECT_EQ(failures, std::vector<std::string>{known->second});
    else
        EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(r.status, failures.empty() ? 0 : 1);

    std::map<std::string, const ReportedFile*> last_report;
    for (const ReportedFile& f : reports)
        last_report[f.name] = &f;
    std::set<std::string> expected_files;
    for (const auto& [name, report] : last_report) {
        if (report->failed)
            continue;
        expected_files.insert(name);
        ASSERT_TRUE(r.files.count(name)) << name;
        EXPECT_EQ(r.files.at(name).size(), report->bytes) << name;
    }
    EXPECT_EQ(file_names(r), std::vector<std::string>(expected_files.begin(), expected_files.end()));

    for (const auto& [file, field] : listed_fields(path)) {
        EXPECT_TRUE(last_report.count(file)) << "no report for listed field " << file;
        EXPECT_FALSE(r.files.count(underscored("SDS_" + field + ".dat"))) << "exported twice: " << field;
    }
}

INSTANTIATE_TEST_SUITE_P(SharedData, RealFile, ::testing::ValuesIn(real_files()), [](const auto& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealFile);

TEST(SharedDataFolder, IsPresent)
{
    if (shared_data_dir().empty())
        GTEST_SKIP() << "../shared/data is absent: the real-file tests do not run";
    EXPECT_FALSE(real_files().empty());
}

} // namespace
