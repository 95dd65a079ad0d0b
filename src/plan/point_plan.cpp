/*
 * Plans HDF-EOS point data: each field of each point level becomes one output file whose first
 * dimension is the level's record count. plan_points counts the points in every run. When
 * exporting, it attaches each point and hands each level to plan_level, which sends one heading
 * and then one file per field. Each level takes its own container number from plan.containers.
 */
#include <string>
#include <vector>

#include "core/format.h"
#include "core/hdf_libraries.h"
#include "core/scope_exit.h"
#include "core/split_list.h"
#include "plan/objects_plan.h"

namespace {

std::string level_name(int32 point_id, int32 level)
{
    int32 length = 0;
    // The first call only gets the length; an empty string then stands for a name that cannot be
    // read.
    if (PTgetlevelname(point_id, level, nullptr, &length) == FAIL || length < 0)
        return {};
    std::string name(static_cast<std::size_t>(length) + 1, '\0');
    // c_str() cuts at the first NUL, dropping the spare byte.
    return PTgetlevelname(point_id, level, name.data(), &length) == FAIL ? std::string() : std::string(name.c_str());
}

void plan_level(Plan& plan, int32 point_id, const std::string& point, int32 level)
{
    int32 length = 0;
    const int32 count = PTnfields(point_id, level, &length);
    if (count <= 0 || length < 0)
        return;
    std::string list(static_cast<std::size_t>(length) + 1, '\0');
    std::vector<int32> types(static_cast<std::size_t>(count)), orders(types.size());
    const int32 records = PTnrecs(point_id, level);
    // The level is skipped when either its field info or its record count cannot be had.
    if (PTlevelinfo(point_id, level, list.data(), types.data(), orders.data()) == FAIL || records < 0)
        return;
    const std::string name = level_name(point_id, level);
    // The number is taken just before the heading, so the heading and the level's files share it;
    // a level that returned earlier uses none.
    const int32 container = plan.containers++;
    plan.sink.text(container, true,
                   format("\nPoint \"%s\" level \"%s\" contains following field(s):\n", point.c_str(), name.c_str()));
    const std::vector<std::string> fields = split_list(list.c_str());
    // Bounded by both lists, so a name list longer than the field count cannot index past types
    // and orders.
    for (std::size_t i = 0; i < fields.size() && i < types.size(); ++i) {
        std::vector<int32> dims = {records};
        std::vector<std::string> names = {"records"};
        // A field of order 3 in a 100-record level gets dims {100, 3}; orders 0 and 1 give {100}.
        if (orders[i] > 1) {   // order 0 stands for a scalar too
            dims.push_back(orders[i]);
            names.push_back("order");
        }
        // The level index is the object's index; point P, level L, field F gives the stem
        // POINT_P_L_F.
        PlannedFile file = object_file(plan, FileKind::point, container, fields[i], level,
                                       "POINT_" + point + "_" + name + "_" + fields[i], types[i], dims, names);
        file.container = point;
        file.level = name;
        plan.sink.file(file);
    }
}

} // namespace

void plan_points(Plan& plan, int32 eos_id, bool export_them, ObjectCounts& counts, const std::string& input)
{
    int32 length = 0;
    const int32 count = PTinqpoint(const_cast<char*>(input.c_str()), nullptr, &length);
    if (count <= 0 || length < 0)
        return;
    // Points are counted before the export check, so not_exported sees them even when they are not
    // planned or no HDF-EOS file id was passed.
    counts.points += count;
    if (!export_them || eos_id == -1)
        return;
    std::string list(static_cast<std::size_t>(length) + 1, '\0');
    if (PTinqpoint(const_cast<char*>(input.c_str()), list.data(), &length) == FAIL)
        return;
    for (const std::string& point : split_list(list.c_str())) {
        const int32 point_id = PTattach(eos_id, const_cast<char*>(point.c_str()));
        if (point_id == FAIL)
            continue;
        // Detaches at the end of each iteration, also when planning a level throws.
        ScopeExit detach{[point_id] { PTdetach(point_id); }};
        const int32 levels = PTnlevels(point_id);
        // A negative PTnlevels result runs no levels.
        for (int32 level = 0; level < levels; ++level)
            plan_level(plan, point_id, point, level);
    }
}
