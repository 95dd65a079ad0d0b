/*
 * Finds, in one walk over every Vgroup of an HDF file, the data sets that store swath and grid
 * fields. Vgroups of class "SWATH Vgroup" or "GRID Vgroup" add their data set members to one flat
 * set. Vgroups of class "SWATH" or "GRID" record their name and gather, under that name, the data
 * sets of their child Vgroups.
 */
#include "plan/field_storage.h"

#include "core/hdf_libraries.h"
#include "core/scope_exit.h"
#include "plan/vgroups.h"

namespace {

// Either tag counts as a data set, so a member of either kind is recorded.
bool is_data_set(int32 tag) { return tag == DFTAG_NDG || tag == DFTAG_SD; }

} // namespace

FieldStorage field_storage(const std::string& input)
{
    VgroupFile v;
    if (!open_vgroup_file(v, input))
        return {};
    return field_storage_of(v.file);
}

FieldStorage field_storage_of(int32 file)
{
    FieldStorage storage;
    std::vector<int32> tags, refs, child_tags, child_refs;
    // Vgetid, starting from -1, yields each Vgroup reference in turn until it returns FAIL. A
    // Vgroup that cannot be attached is skipped.
    for (int32 ref = Vgetid(file, -1); ref != FAIL; ref = Vgetid(file, ref)) {
        const int32 vgroup = Vattach(file, ref, "r");
        if (vgroup == FAIL)
            continue;
        ScopeExit detach{[vgroup] { Vdetach(vgroup); }};
        const std::string kind = vgroup_class(vgroup);
        if (kind == "SWATH Vgroup" || kind == "GRID Vgroup") {
            vgroup_members(vgroup, tags, refs);
            for (std::size_t i = 0; i < tags.size(); ++i)
                if (is_data_set(tags[i]))
                    storage.refs.insert(refs[i]);
        } else if (kind == "SWATH" || kind == "GRID") {
            // Two containers with the same name share one by_container entry. A container with no
            // stored fields still gets an empty one.
            const std::string name = vgroup_name(vgroup);
            (kind == "SWATH" ? storage.swaths : storage.grids).push_back(name);
            // A swath's or grid's field Vgroups hang below it.
            std::vector<int32>& own = storage.by_container[name];
            vgroup_members(vgroup, tags, refs);
            for (std::size_t i = 0; i < tags.size(); ++i) {
                if (tags[i] != DFTAG_VG)
                    continue;
                const int32 child = Vattach(file, refs[i], "r");
                if (child == FAIL)
                    continue;
                ScopeExit detach_child{[child] { Vdetach(child); }};
                vgroup_members(child, child_tags, child_refs);
                for (std::size_t j = 0; j < child_tags.size(); ++j)
                    if (is_data_set(child_tags[j]))
                        own.push_back(child_refs[j]);
            }
        }
    }
    return storage;
}
