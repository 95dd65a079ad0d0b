// The netCDF-4 file of a run (--netcdf): the dataset the reference file describes, written through libnetcdf.
#pragma once

#include <cstddef>
#include <map>
#include <string>

/// How the netCDF file is written.
struct NetcdfSettings {
    std::string path;         // where the file goes; written as a temporary name beside it first
    int level = 4;            // zlib level of every chunked variable (with shuffle); 0: none
    std::string history;      // the history attribute's line
    int jobs = 1;             // processes that compress the chunks
};

/// What tells a writer started with the plan which of the run's files are complete.
struct NetcdfFeed {
    int fd = -1;   // lines: an entry's index once its file is complete; "commit" once the file is to be finished
    const std::map<std::size_t, std::string>* variables = nullptr;   // each entry's variable
};

/// The temporary name the file is written under until it is complete.
std::string netcdf_temporary(const std::string& path);

/// Writes the dataset of `references` (a reference file's text: its group attributes, its arrays'
/// metadata, their chunks' bytes in the output files or inline) as a netCDF-4 file; on failure removes
/// the temporary file and returns why, "" on success. With `feed`, the file is defined at once and each
/// variable's values stored as the feed says its file is complete; the file is renamed after "commit".
std::string write_netcdf(const std::string& references, const NetcdfSettings& settings, NetcdfFeed* feed = nullptr);
