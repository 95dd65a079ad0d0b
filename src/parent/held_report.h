// --no-dat: the report held in memory until the netCDF file is settled, then printed with each file's
// "  in PATH as VARIABLE" line where its values went into the netCDF file.
#pragma once

#include <cstdio>
#include <string>

#include "documents/run_record.h"

/// A stream written to memory while it is held; its text once closed.
struct MemoryStream {
    std::FILE* file = nullptr;
    char* text = nullptr;
    std::size_t size = 0;
};

/// With --no-dat, points run.out and run.err (the reasons) at memory until release(); without it,
/// does nothing. What was held is printed by release(), or at the latest by the destructor.
class HeldReport {
public:
    explicit HeldReport(RunRecord& run);
    ~HeldReport();
    HeldReport(const HeldReport&) = delete;
    HeldReport& operator=(const HeldReport&) = delete;

    /// Prints the held report to the real output, each mark of run.netcdf_marks whose entry has a
    /// variable in run.netcdf_variables followed by its line, then the held reasons to the real
    /// standard error, after the report as always; run.out and run.err are the real ones again.
    void release();

private:
    RunRecord& run_;
    std::FILE* real_out_ = nullptr;
    std::FILE* real_err_ = nullptr;
    MemoryStream out_, err_;
};
