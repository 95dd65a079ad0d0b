// Which data sets store swath or grid fields: those linked into the libraries' field Vgroups.
#pragma once

#include <string>
#include <unordered_set>

#include <hdf.h>

/// The references of every data set linked into a Vgroup of class "SWATH Vgroup" or "GRID Vgroup",
/// from one pass over the file's Vgroups; empty when the file has none or cannot be opened.
std::unordered_set<int32> field_storage_refs(const std::string& input);
