#include "plan/field_storage.h"

#include <cstring>
#include <vector>

#include "core/hdf_libraries.h"
#include "core/scope_exit.h"

namespace {

bool stores_fields(int32 vgroup)
{
    uint16 length = 0;
    if (Vgetclassnamelen(vgroup, &length) == FAIL)
        return false;
    std::string name(static_cast<std::size_t>(length) + 1, '\0');
    if (Vgetclass(vgroup, name.data()) == FAIL)
        return false;
    return std::strcmp(name.c_str(), "SWATH Vgroup") == 0 || std::strcmp(name.c_str(), "GRID Vgroup") == 0;
}

} // namespace

std::unordered_set<int32> field_storage_refs(const std::string& input)
{
    std::unordered_set<int32> refs;
    const int32 file = Hopen(input.c_str(), DFACC_READ, 0);
    if (file == FAIL)
        return refs;
    ScopeExit close{[file] { Hclose(file); }};
    if (Vstart(file) == FAIL)
        return refs;
    ScopeExit end{[file] { Vend(file); }};

    for (int32 ref = Vgetid(file, -1); ref != FAIL; ref = Vgetid(file, ref)) {
        const int32 vgroup = Vattach(file, ref, "r");
        if (vgroup == FAIL)
            continue;
        ScopeExit detach{[vgroup] { Vdetach(vgroup); }};
        if (!stores_fields(vgroup))
            continue;
        const int32 count = Vntagrefs(vgroup);
        if (count <= 0)
            continue;
        std::vector<int32> tags(static_cast<std::size_t>(count)), members(static_cast<std::size_t>(count));
        const int32 got = Vgettagrefs(vgroup, tags.data(), members.data(), count);
        for (int32 i = 0; i < got; ++i)
            if (tags[static_cast<std::size_t>(i)] == DFTAG_NDG || tags[static_cast<std::size_t>(i)] == DFTAG_SD)
                refs.insert(members[static_cast<std::size_t>(i)]);
    }
    return refs;
}
