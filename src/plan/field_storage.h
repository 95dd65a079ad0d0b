// Which data sets store swath or grid fields: those linked into the libraries' field Vgroups.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <hdf.h>

struct FieldStorage {
    /// Every data set linked into a Vgroup of class "SWATH Vgroup" or "GRID Vgroup".
    std::unordered_set<int32> refs;
    /// The same data sets by the swath or grid (the Vgroup of class "SWATH" or "GRID") they belong to.
    std::unordered_map<std::string, std::vector<int32>> by_container;
    /// The names of the Vgroups of class "SWATH" and of class "GRID", in the file's order: the swaths
    /// and grids the libraries' file inquiries list.
    std::vector<std::string> swaths, grids;
};

/// One pass over the Vgroups of `input`; empty when the file has none or cannot be opened.
FieldStorage field_storage(const std::string& input);

/// The same pass over a file already open through Hopen and Vstart (`file_id`).
FieldStorage field_storage_of(int32 file_id);
