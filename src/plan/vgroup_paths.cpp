#include "plan/vgroup_paths.h"

#include <map>
#include <set>

#include "core/hdf_libraries.h"
#include "core/scope_exit.h"
#include "plan/vgroups.h"

namespace {

struct Node {
    std::string name;
    std::vector<int32> children;    // member Vgroups, by reference
    std::vector<int32> data_sets;   // member data sets, by reference
};

// Vgroups can be linked into more than one parent, and a damaged file into a loop: a Vgroup already
// on the path is not entered again, and paths end at a depth no real file reaches.
constexpr std::size_t deepest = 64;

void walk(const std::map<int32, Node>& nodes, int32 ref, std::vector<std::string>& path, std::set<int32>& on_path,
          DataSetGroups& groups)
{
    const auto found = nodes.find(ref);
    if (found == nodes.end() || path.size() >= deepest || !on_path.insert(ref).second)
        return;
    path.push_back(found->second.name);
    for (const int32 data_set : found->second.data_sets)
        groups.emplace(data_set, path);   // the first path found stays
    for (const int32 child : found->second.children)
        walk(nodes, child, path, on_path, groups);
    path.pop_back();
    on_path.erase(ref);
}

} // namespace

DataSetGroups data_set_groups(int32 file)
{
    std::map<int32, Node> nodes;
    std::vector<int32> order, tags, refs;
    for (int32 ref = Vgetid(file, -1); ref != FAIL; ref = Vgetid(file, ref)) {
        const int32 vgroup = Vattach(file, ref, "r");
        if (vgroup == FAIL)
            continue;
        ScopeExit detach{[vgroup] { Vdetach(vgroup); }};
        if (Vgisinternal(vgroup) == TRUE)
            continue;
        Node node;
        node.name = vgroup_name(vgroup);
        vgroup_members(vgroup, tags, refs);
        for (std::size_t i = 0; i < tags.size(); ++i) {
            if (tags[i] == DFTAG_VG)
                node.children.push_back(refs[i]);
            else if (tags[i] == DFTAG_NDG || tags[i] == DFTAG_SD)
                node.data_sets.push_back(refs[i]);
        }
        nodes.emplace(ref, std::move(node));
        order.push_back(ref);
    }
    std::set<int32> children;
    for (const auto& [ref, node] : nodes)
        children.insert(node.children.begin(), node.children.end());
    DataSetGroups groups;
    std::vector<std::string> path;
    std::set<int32> on_path;
    for (const int32 ref : order)
        if (!children.count(ref))
            walk(nodes, ref, path, on_path, groups);
    return groups;
}

std::vector<std::string> groups_of(const DataSetGroups& groups, int32 sds_id)
{
    const int32 ref = SDidtoref(sds_id);
    const auto found = ref == FAIL ? groups.end() : groups.find(ref);
    return found == groups.end() ? std::vector<std::string>{} : found->second;
}

DataSetGroups data_set_groups(const std::string& input)
{
    VgroupFile v;
    if (!open_vgroup_file(v, input))
        return {};
    return data_set_groups(v.file);
}
