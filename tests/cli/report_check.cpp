/*
 * Parses the field reports a run printed and checks the files the run left against them.
 * parse_reports reads the output line by line: a report's first line opens an entry sized by its
 * type, each following Dim line multiplies that size, and a failure line marks the latest entry as
 * failed. expect_consistent_with_report then matches each written file to the last report of its
 * name.
 */
#include "cli/report_check.h"

#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

// Returns the bytes per element for a printed type name. Names outside the table, such as
// "unknown", give 0, which makes the report's size 0.
std::uint64_t element_size(const std::string& type)
{
    static const std::map<std::string, std::uint64_t> sizes = {
        {"uchar8", 1}, {"char8", 1}, {"int8", 1}, {"uint8", 1}, {"int16", 2}, {"uint16", 2},
        {"int32", 4},  {"uint32", 4}, {"float32", 4}, {"float64", 8}};
    const auto it = sizes.find(type);
    return it == sizes.end() ? 0 : it->second;
}

} // namespace

std::vector<ReportedFile> parse_reports(const std::string& out, std::vector<std::string>& failures)
{
    // first_line matches a line like " int16  SDS_twin.dat (b=3,c=2)" and captures the type, the
    // file name and the rest. Only names longer than ".dat" that end in it open a report, so other
    // lines of the same shape are ignored.
    static const std::regex first_line(R"(^ (\S*)  (.+) \((.*)$)");
    static const std::regex dim_line(R"(^    Dim \d+:  ".*" = (-?\d+)$)");
    static const std::regex failure(R"(^(read SDS|read field|write output file) .* failed\.$)");
    std::vector<ReportedFile> reports;
    std::istringstream lines(out);
    std::string line, type;
    std::smatch m;
    std::vector<bool> has_dims;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, m, first_line) && m[2].str().size() > 4 &&
            m[2].str().compare(m[2].str().size() - 4, 4, ".dat") == 0) {
            type = m[1];
            reports.push_back({m[2], element_size(type), false});
            has_dims.push_back(false);
        } else if (std::regex_match(line, m, dim_line) && !reports.empty()) {
            // For int16 with Dim lines b=3 and c=2, the size becomes 2×3×2 = 12 bytes.
            reports.back().bytes *= std::stoull(m[1]);
            has_dims.back() = true;
        } else if (std::regex_match(line, failure)) {
            failures.push_back(line);
            if (!reports.empty())
                reports.back().failed = true;
        }
    }
    for (std::size_t i = 0; i < reports.size(); ++i)
        if (!has_dims[i])
            reports[i].bytes = 0;   // a data set without dimensions has no values
    return reports;
}

void expect_consistent_with_report(const RunResult& r)
{
    std::vector<std::string> failures;
    const std::vector<ReportedFile> reports = parse_reports(r.out, failures);
    // Each of these messages ends the run early, so the status must be 1 even when no failure line
    // was printed.
    const bool stopped = r.out.find("Conversion of ") != std::string::npos ||
                         r.out.find("Open HDFEOS/HDF file ") != std::string::npos ||
                         r.out.find("open output file ") != std::string::npos ||
                         r.out.find("Allocate memory for ") != std::string::npos;
    EXPECT_EQ(r.status, failures.empty() && !stopped ? 0 : 1) << r.out;
    std::map<std::string, const ReportedFile*> last_report;
    for (const ReportedFile& f : reports)
        last_report[f.name] = &f;
    // Only the files that exist are checked. A report that has no file, for example a failed one,
    // is not an error here.
    for (const auto& [name, bytes] : r.files) {
        const auto it = last_report.find(name);
        ASSERT_NE(it, last_report.end()) << "a file without a report: " << name;
        EXPECT_FALSE(it->second->failed) << "a failed field left its file: " << name;
        EXPECT_EQ(bytes.size(), it->second->bytes) << name;
    }
}
