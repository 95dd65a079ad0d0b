// The reference file's arrays that no output file holds: each georeferenced grid's x and y coordinates
// and its grid_mapping variable, their values inline.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "documents/reference_arrays.h"
#include "documents/run_record.h"

/// One georeferenced grid as the reference file describes it.
struct ReferenceGrid {
    const GridReference* reference = nullptr;
    std::string x_dim, y_dim;          // the grid's own two dimensions, as the reference file names them
    long long columns = 0, rows = 0;
    bool x_coordinate = true, y_coordinate = true;   // false: a dimension scale is that coordinate already
    std::string mapping;               // the grid_mapping variable's name
};

/// The georeferenced grids of `arrays` (by container), each grid field's and grid geolocation file's
/// `grid_mapping` set to its grid's variable; `references` holds each grid's reference, computed once;
/// `taken` the variable names in use (the mapping variables' are added).
std::map<int32, ReferenceGrid> reference_grids(std::vector<ReferenceArray>& arrays,
                                               std::map<int32, GridReference>& references, std::set<std::string>& taken);

/// The members of the reference file for the grids' coordinates and mapping variables.
void grid_references(const std::map<int32, ReferenceGrid>& grids, std::vector<std::string>& refs);

/// The members of a small array whose values are held inline: .zarray, .zattrs and its one chunk
/// (`dtype` numpy's, e.g. "<f8"; `shape` empty for a scalar; `attributes` JSON members).
void inline_array_references(const std::string& name, const std::vector<std::string>& dims,
                             const std::vector<std::uint64_t>& shape, const std::string& dtype, const std::string& bytes,
                             const std::vector<std::string>& attributes, std::vector<std::string>& refs);
