// Reads back the field reports a run printed, to check a run against its own report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/harness.h"

struct ReportedFile {
    std::string name;
    std::uint64_t bytes = 0;
    bool failed = false;   // its read-failure message followed the report
};

/// Field reports in order; `failures` receives every read or write failure line.
std::vector<ReportedFile> parse_reports(const std::string& out, std::vector<std::string>& failures);

/// The run left exactly one file per reported, not failed, file name (the later report of a name
/// counts), each of the size its report gives, and ended with status 1 exactly when something failed.
void expect_consistent_with_report(const RunResult& r);
