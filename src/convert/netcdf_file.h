// The netCDF-4 file of a run (--netcdf): the dataset the reference file describes, written through libnetcdf.
#pragma once

#include <string>

/// How the netCDF file is written.
struct NetcdfSettings {
    std::string path;         // where the file goes; written as a temporary name beside it first
    int level = 4;            // zlib level of every chunked variable (with shuffle); 0: none
    std::string history;      // the history attribute's line
    int jobs = 1;             // processes that compress the chunks
};

/// The temporary name the file is written under until it is complete.
std::string netcdf_temporary(const std::string& path);

/// Writes the dataset of `references` (a reference file's text: its group attributes, its arrays'
/// metadata, their chunks' bytes in the output files or inline) as a netCDF-4 file; on failure removes
/// the temporary file and returns why, "" on success.
std::string write_netcdf(const std::string& references, const NetcdfSettings& settings);
