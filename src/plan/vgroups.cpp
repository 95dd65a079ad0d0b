/*
 * Reads a Vgroup's class, name and members into standard containers, each sized from the length
 * the library reports. VgroupFile pairs Hopen with Vstart and undoes both in its destructor.
 */
#include "plan/vgroups.h"

#include <algorithm>

#include "core/hdf_libraries.h"

std::string vgroup_class(int32 vgroup)
{
    uint16 length = 0;
    if (Vgetclassnamelen(vgroup, &length) == FAIL)
        return {};
    // The extra byte holds the terminating NUL, and c_str() then trims the string to it.
    std::string name(static_cast<std::size_t>(length) + 1, '\0');
    if (Vgetclass(vgroup, name.data()) == FAIL)
        return {};
    return name.c_str();
}

std::string vgroup_name(int32 vgroup)
{
    uint16 length = 0;
    if (Vgetnamelen(vgroup, &length) == FAIL)
        return {};
    std::string name(static_cast<std::size_t>(length) + 1, '\0');
    if (Vgetname(vgroup, name.data()) == FAIL)
        return {};
    return name.c_str();
}

void vgroup_members(int32 vgroup, std::vector<int32>& tags, std::vector<int32>& refs)
{
    const int32 count = Vntagrefs(vgroup);
    // A negative count (failure) leaves both vectors empty.
    tags.assign(static_cast<std::size_t>(std::max(count, 0)), 0);
    refs.assign(tags.size(), 0);
    const int32 got = count > 0 ? Vgettagrefs(vgroup, tags.data(), refs.data(), count) : 0;
    // Trimmed to the pairs Vgettagrefs actually returned, so a failed read also gives empty
    // vectors.
    tags.resize(static_cast<std::size_t>(std::max(got, 0)));
    refs.resize(tags.size());
}

VgroupFile::~VgroupFile()
{
    if (started)
        Vend(file);
    // Vend runs before Hclose, and only when Vstart succeeded.
    if (file != FAIL && file != -1)
        Hclose(file);
}

bool open_vgroup_file(VgroupFile& v, const std::string& input)
{
    v.file = Hopen(input.c_str(), DFACC_READ, 0);
    if (v.file == FAIL)
        return false;
    // When Vstart fails the HDF file stays open, and the destructor then closes it without Vend.
    v.started = Vstart(v.file) != FAIL;
    return v.started;
}
