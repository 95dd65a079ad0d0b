// Where each data set lies among the file's Vgroups: the names from a root Vgroup down.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include <hdf.h>

/// Data set reference number -> the names of the Vgroups from a root down to the one that holds it
/// (the first such path in the file's order); the libraries' own Vgroups (Vgisinternal: a data set's,
/// a dimension's, the file's) are not followed. `file_id` is open through Hopen and Vstart.
using DataSetGroups = std::unordered_map<int32, std::vector<std::string>>;
DataSetGroups data_set_groups(int32 file_id);

/// The same for `input`, opened for this pass only; empty when it cannot be opened.
DataSetGroups data_set_groups(const std::string& input);

/// The path of selected data set `sds_id` (none when it lies in no Vgroup of the file's own).
std::vector<std::string> groups_of(const DataSetGroups& groups, int32 sds_id);
