// What a Vgroup tells: its class, its name and its members, each read to its full length; the file
// opened for the Vgroup calls.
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

/// A file opened for the Vgroup and Vdata calls (Hopen, Vstart), closed with it.
struct VgroupFile {
    int32 file = -1;
    bool started = false;
    VgroupFile() = default;
    VgroupFile(const VgroupFile&) = delete;
    VgroupFile& operator=(const VgroupFile&) = delete;
    ~VgroupFile();
};

/// Opens `input` into `v`; false when the file or its Vgroup interface cannot be opened.
bool open_vgroup_file(VgroupFile& v, const std::string& input);
