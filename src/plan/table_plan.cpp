/*
 * Lists the file's tables (Vdata) and plans what each one exports. First it walks the Vgroups of
 * the HDF-EOS swaths, grids and points to collect the Vdata inside them, so that those are left
 * out. Attribute Vdata and the libraries' internal classes are skipped as well. Every remaining
 * table is counted, and when exporting is asked for, it gets a container of its own. Each of its
 * fields then becomes one planned file with the dimensions records, or records by order.
 */
#include <string>
#include <unordered_set>
#include <vector>

#include "core/format.h"
#include "core/hdf_libraries.h"
#include "core/json.h"
#include "core/scope_exit.h"
#include "plan/attributes.h"
#include "plan/objects_plan.h"
#include "plan/vgroups.h"

namespace {

// Classes the libraries give the Vdata they keep for themselves: attributes, dimension values and
// scales, chunk tables, the SD and GR interfaces' own records.
bool is_internal_class(const std::string& name)
{
    static const char* const classes[] = {"Attr0.0", "DimVal0.0", "DimVal0.1", "SDSVar", "CoordVar", "Var0.0",
                                          "Dim0.0", "UDim0.0", "CDF0.0", "RIATTR0.0C", "RIATTR0.0N", "RIG0.0",
                                          "RI0.0"};
    for (const char* c : classes)
        if (name == c)
            return true;
    // Besides the fixed list, any class that begins with "_HDF_" counts as internal; rfind at
    // position 0 only tests the prefix.
    return name.rfind("_HDF_", 0) == 0;
}

// Every Vdata below `ref`: a swath's one-dimensional fields, a point's levels and links.
void collect_vdata(int32 hdf_id, int32 ref, std::unordered_set<int32>& seen, std::unordered_set<int32>& vdata)
{
    // Vgroups can be linked under several parents or into a loop, so a reference already walked is
    // skipped; `seen` is shared across every root.
    if (!seen.insert(ref).second)
        return;
    const int32 vgroup = Vattach(hdf_id, ref, "r");
    if (vgroup == FAIL)
        return;
    // Detaches on each return below, including when the walk recurses.
    ScopeExit detach{[vgroup] { Vdetach(vgroup); }};
    std::vector<int32> tags, refs;
    vgroup_members(vgroup, tags, refs);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        // Only Vdata members (DFTAG_VH) are collected, and nested Vgroups are entered; members
        // with any other tag are ignored.
        if (tags[i] == DFTAG_VH)
            vdata.insert(refs[i]);
        else if (tags[i] == DFTAG_VG)
            collect_vdata(hdf_id, refs[i], seen, vdata);
    }
}

// The Vdata that HDF-EOS keeps inside its swaths, grids and points.
std::unordered_set<int32> eos_vdata(int32 hdf_id)
{
    std::unordered_set<int32> seen, vdata;
    // Vgetid with -1 yields the first Vgroup and FAIL after the last, so nested Vgroups are
    // visited here too, not only the roots.
    for (int32 ref = Vgetid(hdf_id, -1); ref != FAIL; ref = Vgetid(hdf_id, ref)) {
        const int32 vgroup = Vattach(hdf_id, ref, "r");
        if (vgroup == FAIL)
            continue;
        const std::string kind = vgroup_class(vgroup);
        // The handle is only needed for the class, and collect_vdata attaches the Vgroup again
        // itself.
        Vdetach(vgroup);
        if (kind == "SWATH" || kind == "GRID" || kind == "POINT")
            collect_vdata(hdf_id, ref, seen, vdata);
    }
    return vdata;
}

struct Table {
    int32 ref = -1;
    std::string name;
    int32 records = 0;
};

std::string vdata_text(int32 vdata_id, bool class_name)
{
    // The buffer is zero-filled with one byte more than the longest name the library writes.
    std::string text(VSNAMELENMAX + 1, '\0');
    if ((class_name ? VSgetclass(vdata_id, text.data()) : VSgetname(vdata_id, text.data())) == FAIL)
        return {};
    // c_str() cuts the text at the first NUL, so the string has the name's length and not the
    // buffer's.
    return text.c_str();
}

void plan_table(Plan& plan, int32 vdata_id, const Table& table, ObjectCounts& counts)
{
    // Each exported table takes the next container number, and all of its fields share it.
    const int32 container = plan.containers++;
    if (plan.attributes)
        counts.table_attributes.push_back(json_member(std::to_string(table.ref), vdata_attributes_json(vdata_id, -1)));
    plan.sink.text(container, true, format("\nVdata table \"%s\" contains following field(s):\n", table.name.c_str()));
    const int32 fields = VFnfields(vdata_id);
    for (int32 i = 0; i < fields; ++i) {
        const char* field = VFfieldname(vdata_id, i);
        const int32 type = VFfieldtype(vdata_id, i);
        const int32 order = VFfieldorder(vdata_id, i);
        // A field whose name, type or order cannot be read is skipped, and the table's other
        // fields are still planned.
        if (field == nullptr || type == FAIL || order == FAIL)
            continue;
        // A table of 100 records with a field of order 3 gives dims {100, 3} named records and
        // order; order 1 gives just {100}.
        std::vector<int32> dims = {table.records};
        std::vector<std::string> names = {"records"};
        if (order > 1) {
            dims.push_back(order);
            names.push_back("order");
        }
        PlannedFile file = object_file(plan, FileKind::vdata, container, field, table.ref,
                                       "VDATA_" + table.name + "_" + field, type, dims, names);
        file.container = table.name;
        if (plan.attributes)
            file.attributes = vdata_attributes_json(vdata_id, i, &file.attribute_types);
        plan.sink.file(file);
    }
}

} // namespace

void plan_tables(Plan& plan, int32 hdf_id, bool export_them, ObjectCounts& counts)
{
    // Built once for the whole pass, so each Vdata's exclusion is a single set look-up.
    const std::unordered_set<int32> eos = eos_vdata(hdf_id);
    for (int32 ref = VSgetid(hdf_id, -1); ref != FAIL; ref = VSgetid(hdf_id, ref)) {
        if (eos.count(ref) != 0)
            continue;
        const int32 vdata_id = VSattach(hdf_id, ref, "r");
        if (vdata_id == FAIL)
            continue;
        // Releases the Vdata on every continue below.
        ScopeExit detach{[vdata_id] { VSdetach(vdata_id); }};
        if (VSisattr(vdata_id) || is_internal_class(vdata_text(vdata_id, true)))
            continue;
        // The count includes tables that are not exported.
        ++counts.tables;
        if (!export_them)
            continue;
        Table table;
        table.ref = ref;
        table.name = vdata_text(vdata_id, false);
        table.records = VSelts(vdata_id);
        // A negative record count means VSelts failed, so the table is counted but gets no plan.
        if (table.records < 0)
            continue;
        plan_table(plan, vdata_id, table, counts);
    }
}
