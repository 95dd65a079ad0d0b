/*
 * Plans one output file per SD data set and sends it to the plan's sink. export_sds first sends
 * the file's global attributes through send_globals, which does this once per plan. It then
 * selects each data set in turn and builds a PlannedFile from its name, type, dimensions,
 * dimension names, chunks and, when wanted, its attributes and groups. It returns the number of
 * files planned, 0 when there are no data sets, and -1 when the file cannot be inquired.
 */
#include <algorithm>

#include "core/field_report.h"
#include "core/hdf_libraries.h"
#include "core/scope_exit.h"
#include "plan/attributes.h"
#include "plan/field_storage.h"
#include "plan/metadata_members.h"
#include "plan/passes.h"
#include "plan/sd_objects.h"

namespace {

// Cuts a buffer the library filled at its first NUL, dropping the padding after it.
std::string c_text(const std::string& buffer) { return std::string(buffer.c_str()); }

} // namespace

void send_globals(Plan& plan, int32 sd_id)
{
    int32 count = 0, global_attributes = 0;
    // globals_sent keeps the globals from being sent twice, however often this is called.
    if (!plan.attributes || plan.globals_sent || SDfileinfo(sd_id, &count, &global_attributes) == FAIL)
        return;
    std::string types;
    const std::string globals = sd_attributes_json(sd_id, global_attributes, &types);
    plan.sink.globals(globals);
    plan.sink.member("attribute_types", types);
    plan_metadata_members(plan, sd_id, global_attributes);
    plan.scale_facts = file_scale_facts(globals, plan.scale_facts.short_name, plan.granule_pointer);
    plan.globals_sent = true;
}

int32 export_sds(Plan& plan, int32 sd_id, const std::string& input)
{
    int32 count = 0, global_attributes = 0;
    if (SDfileinfo(sd_id, &count, &global_attributes) == FAIL)
        return -1;
    send_globals(plan, sd_id);
    if (count == 0)
        return 0;
    // Only a data set that stores a planned field is left out; a plain one of the same name is not.
    const std::unordered_set<int32> no_storage;
    // The storage refs are looked up only once some field has been written; otherwise the empty
    // set keeps the skip test below from firing.
    const std::unordered_set<int32>& storage = plan.written.text.empty() ? no_storage : planned_storage(plan, input).refs;

    int32 planned = 0;
    for (int32 index = 0; index < count; ++index) {
        const int32 sds_id = SDselect(sd_id, index);
        if (sds_id == FAIL)
            continue;
        ScopeExit release{[sds_id] { SDendaccess(sds_id); }};

        std::string name = name_buffer(sds_id);
        int32 rank = 0, number_type = 0, attributes = 0;
        std::vector<int32> dims(H4_MAX_VAR_DIMS, 0);
        // A failed inquiry or an out-of-range rank skips only this data set, and the ScopeExit
        // above still ends its access.
        if (SDgetinfo(sds_id, name.data(), &rank, dims.data(), &number_type, &attributes) != 0 || rank < 0 ||
            rank > H4_MAX_VAR_DIMS)
            continue;
        name = c_text(name);
        dims.resize(static_cast<std::size_t>(rank));
        if (is_written_field(plan.written, name) && storage.count(SDidtoref(sds_id)) != 0)
            continue;  // planned already as a swath or grid field

        PlannedFile file;
        file.kind = FileKind::sds;
        file.name = name;
        file.sds_index = index;
        file.output = unique_output_name(plan.used, output_file_name("SDS_" + name));
        file.number_type = number_type;
        file.dims = dims;
        for (int32 j = 0; j < rank; ++j)
            file.dim_names.push_back(dimension_name(sds_id, j));
        file.report_sizes = dims;
        file.report = format_field_report(number_type, file.output, file.dim_names, dims);
        file.chunks = chunk_lengths(sds_id, dims);
        if (plan.attributes) {
            file.attributes = sd_attributes_json(sds_id, attributes, &file.attribute_types);
            file.groups = groups_of(plan.groups, sds_id);
        }
        plan.sink.file(file);
        ++planned;
    }
    return planned;
}
