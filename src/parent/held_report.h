// --no-dat: the report held in memory until the netCDF file is settled, then printed with each file's
// "  in PATH as VARIABLE" line where its values went into the netCDF file.
#pragma once

#include <cstdio>

#include "documents/run_record.h"

/// With --no-dat, points run.out at memory until release(); without it, does nothing. The held text
/// is printed to the real output by release(), or at the latest by the destructor.
class HeldReport {
public:
    explicit HeldReport(RunRecord& run);
    ~HeldReport();
    HeldReport(const HeldReport&) = delete;
    HeldReport& operator=(const HeldReport&) = delete;

    /// Prints what was held to the real output, each mark of run.netcdf_marks whose entry has a
    /// variable in run.netcdf_variables followed by its line; run.out is the real output again.
    void release();

private:
    RunRecord& run_;
    std::FILE* real_ = nullptr;
    std::FILE* memory_ = nullptr;
    char* text_ = nullptr;
    std::size_t size_ = 0;
};
