/*
 * Plans the objects beyond swaths, grids and data sets, and reports how many of each kind are left
 * unexported. export_objects opens whatever interfaces the caller did not pass. It then runs the
 * image, table and point planners, which count in every run. For manifest runs it sends the
 * annotations, the table attributes and the not-exported counts. object_file builds the
 * PlannedFile that each planner sends.
 */
#include "plan/objects_plan.h"

#include "core/field_report.h"
#include "core/hdf_libraries.h"
#include "core/json.h"
#include "core/scope_exit.h"

namespace {

std::string not_exported_json(const ObjectCounts& found, bool all)
{
    // With plan.all every object found is planned, so every count reads 0; otherwise the found
    // counts are reported as they are.
    const auto count = [all](int32 n) { return std::to_string(all ? 0 : n); };
    return json_object({json_member("image", count(found.images)), json_member("palette", count(found.palettes)),
                        json_member("vdata", count(found.tables)), json_member("point", count(found.points)),
                        json_member("annotation", count(found.annotations))});
}

} // namespace

PlannedFile object_file(Plan& plan, FileKind kind, int32 container, const std::string& name, int32 index,
                        const std::string& stem, int32 number_type, std::vector<int32> dims,
                        std::vector<std::string> names)
{
    PlannedFile file;
    file.kind = kind;
    file.container_index = container;
    file.name = name;
    file.sds_index = index;
    // The output name is made unique against plan.used, the names given so far in the run.
    file.output = unique_output_name(plan.used, output_file_name(stem));
    file.number_type = number_type;
    file.dims = std::move(dims);
    file.dim_names = std::move(names);
    file.report_sizes = file.dims;
    file.report = format_field_report(number_type, file.output, file.dim_names, file.dims);
    return file;
}

void export_objects(Plan& plan, const std::string& input, int32 hdf_id, int32 eos_id, int32 sd_id)
{
    // When neither planning nor the manifest wants these objects, nothing is opened.
    if (!plan.all && !plan.attributes)
        return;
    // The separate phases have closed their interfaces by now: this pass opens its own.
    int32 own_file = -1, own_eos = -1, own_sd = -1;
    // Only interfaces opened here are closed; ids passed in stay the caller's to close.
    ScopeExit close{[&] {
        if (own_file != -1) {
            Vend(own_file);
            Hclose(own_file);
        }
        if (own_eos != -1)
            PTclose(own_eos);
        if (own_sd != -1)
            SDend(own_sd);
    }};
    if (hdf_id == -1) {
        own_file = Hopen(input.c_str(), DFACC_READ, 0);
        if (own_file == FAIL || Vstart(own_file) == FAIL) {
            // Hopen succeeded but Vstart failed: the file is closed at once and own_file reset, so
            // the guard does not close it a second time.
            if (own_file != FAIL)
                Hclose(own_file);
            own_file = -1;
            return;
        }
        hdf_id = own_file;
    }
    // A failed PTopen or SDstart yields FAIL, which is -1, so the guard skips it and the planners
    // receive -1.
    if (eos_id == -1 && plan.all)
        eos_id = own_eos = PTopen(const_cast<char*>(input.c_str()), DFACC_READ);
    if (sd_id == -1 && plan.all && plan.attributes)
        sd_id = own_sd = SDstart(input.c_str(), DFACC_RDONLY);

    // Counting runs even without plan.all, so not_exported can report what was skipped.
    ObjectCounts found;
    plan_images(plan, hdf_id, plan.all, found);
    plan_tables(plan, hdf_id, plan.all, found);
    plan_points(plan, eos_id, plan.all, found, input);
    // Without the manifest the counts have no reader, so the pass ends after planning.
    if (!plan.attributes)
        return;
    // Called even when its JSON is not sent, because it fills in the annotation count used by
    // not_exported.
    const std::string annotations = annotations_json(hdf_id, sd_id, found);
    if (plan.all) {
        plan.sink.member("annotations", annotations);
        plan.sink.member("table_attributes", json_object(found.table_attributes));
    }
    plan.sink.member("not_exported", not_exported_json(found, plan.all));
}
