// The netCDF file's large variables at the speed of their compression: chunks shuffled and deflated by
// compressor processes, stored by HDF5's direct chunk write into the datasets libnetcdf defined.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "convert/netcdf_values.h"

/// A variable whose chunks are stored compressed, as defined: chunked as its reference (cut to the
/// array), shuffle and deflate.
struct DirectVariable {
    std::string name;
    const ChunkLayout* layout = nullptr;
    const std::vector<std::pair<std::string, std::string>>* chunks = nullptr;   // key ("0.1") and reference
};

/// What a writer started before the values are all there is told: lines on `fd`, each naming what is complete.
struct DirectFeed {
    int fd = -1;
    /// The variables (indices into those being written) whose values a line says are complete; the
    /// line "commit" says that every file is complete and the file is to be finished.
    std::function<std::vector<std::size_t>(const std::string& line)> complete;
    std::vector<std::size_t> complete_at_start;   // those whose values are in the references themselves
};

/// Stores the values of `variables` in the closed netCDF-4 file `path`, deflated at `level` (1 to 9) by
/// up to `processes` compressor processes (a large chunk in pieces by several); the chunk references'
/// templates are `templates`. With `feed`, a variable's chunks go out once the feed says its values are
/// complete, and the call returns once the feed has said "commit" and every variable is stored.
/// Returns why it failed, "" on success.
std::string write_direct_chunks(const std::string& path, const std::vector<DirectVariable>& variables, int level, int processes,
                                const std::map<std::string, std::string>& templates, DirectFeed* feed = nullptr);
