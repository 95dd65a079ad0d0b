// What a Vgroup tells: its class, its name and its members, each read to its full length.
#pragma once

#include <string>
#include <vector>

#include <hdf.h>

/// The class of attached Vgroup `vgroup`; empty when the library cannot tell it.
std::string vgroup_class(int32 vgroup);

/// The name of attached Vgroup `vgroup`; empty when the library cannot tell it.
std::string vgroup_name(int32 vgroup);

/// The tag/ref pairs of the Vgroup's members (none when they cannot be read).
void vgroup_members(int32 vgroup, std::vector<int32>& tags, std::vector<int32>& refs);
