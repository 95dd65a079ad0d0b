#include "plan/eos_fields.h"

#include <algorithm>

#include "core/field_report.h"
#include "core/scope_exit.h"
#include "plan/attributes.h"
#include "core/split_list.h"

namespace {

// The swath and grid interfaces define fields of at most this many dimensions (SDS limit).
constexpr std::size_t max_field_rank = 512;

// The field inquiry and read calls look a field up in the container's field list through fixed
// buffers of this size and abort the process on a longer name in that list, although such fields
// can be defined.
constexpr std::size_t max_readable_name = 128;

} // namespace

std::string inquiry_buffer(int32 strbufsize)
{
    return std::string(static_cast<std::size_t>(std::max<int32>(strbufsize, 0)) + 1, '\0');
}

std::vector<std::string> container_names(const std::function<int32(char* list, int32* length)>& inquire,
                                         int32& count)
{
    int32 length = 0;
    count = inquire(nullptr, &length);
    if (count == FAIL || count == 0)
        return {};
    std::string list = inquiry_buffer(length);
    inquire(list.data(), &length);
    std::vector<std::string> names = split_list(list.c_str());
    names.resize(std::min(names.size(), static_cast<std::size_t>(std::max<int32>(count, 0))));
    return names;
}

bool library_can_read(const std::vector<std::string>& fields)
{
    return std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return f.size() <= max_readable_name; });
}

std::size_t dimension_list_capacity(int32 dims_strbufsize)
{
    // A field names at most H4_MAX_VAR_DIMS dimensions, each one of the container's.
    const std::size_t longest = static_cast<std::size_t>(std::max<int32>(dims_strbufsize, 0)) + 1;
    return std::max<std::size_t>(2048, longest * H4_MAX_VAR_DIMS + 1);
}

void use_eos_sd_interface(Plan& plan, int32 file_id)
{
    int32 hdf_id = -1;
    if (!plan.attributes || EHidinfo(file_id, &hdf_id, &plan.eos_sd_id) == FAIL)
        plan.eos_sd_id = -1;
}

void index_stored_fields(Plan& plan, const std::string& name)
{
    plan.stored_fields.clear();
    if (!plan.attributes || plan.eos_sd_id == -1)
        return;
    const auto found = plan.storage.by_container.find(name);
    if (found == plan.storage.by_container.end())
        return;
    for (int32 ref : found->second) {
        const int32 index = SDreftoindex(plan.eos_sd_id, ref);
        const int32 sds = index == FAIL ? FAIL : SDselect(plan.eos_sd_id, index);
        if (sds == FAIL)
            continue;
        ScopeExit release{[sds] { SDendaccess(sds); }};
        std::string sds_name(H4_MAX_NC_NAME + 1, '\0');
        int32 rank = 0, number_type = 0, attributes = 0;
        std::vector<int32> dims(H4_MAX_VAR_DIMS, 0);
        if (SDgetinfo(sds, sds_name.data(), &rank, dims.data(), &number_type, &attributes) == 0)
            plan.stored_fields.emplace(sds_name.c_str(), StoredField{index, sd_attributes_json(sds, attributes)});
    }
}

void plan_eos_field(Plan& plan, const EosContainer& container, const std::string& field)
{
    PlannedFile file;
    file.kind = container.kind;
    file.container_index = container.index;
    file.container = container.name;
    file.name = field;
    const char* prefix = container.kind == FileKind::swath ? "SWATH_" : "GRID_";
    file.output = unique_output_name(plan.used, output_file_name(prefix + container.name + "_" + field));
    plan.sink.inquiring(field);

    int32 rank = -1, number_type = 0;
    std::vector<int32> sizes(max_field_rank, 0);
    std::string dimlist(container.dimlist_capacity, '\0');
    const bool known = container.readable &&
                       container.field_info(container.id, field.c_str(), &rank, sizes.data(), &number_type,
                                            dimlist.data()) != FAIL &&
                       rank >= 0 && static_cast<std::size_t>(rank) <= max_field_rank;
    // The field stays listed whatever happens to it, so its data set is never exported under another name.
    append_written_field(plan.written, field);
    if (!known) {
        // Nothing the inquiry left behind is used: no report, no values.
        file.inquiry_failed = true;
        plan.sink.file(file);
        return;
    }

    file.number_type = number_type;
    file.dim_names = split_list(dimlist.c_str());
    file.dims.assign(sizes.begin(), sizes.begin() + rank);
    sizes.resize(std::max(file.dim_names.size(), file.dims.size()), 0);
    file.report_sizes.assign(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(file.dim_names.size()));
    file.report = format_field_report(number_type, file.output, file.dim_names, sizes);
    if (container.tiles)
        file.chunks = container.tiles(container.id, field, file.dims);
    // A merged field or one stored as Vdata has no data set of its own name, and no attributes.
    const auto stored = plan.stored_fields.find(field);
    if (stored != plan.stored_fields.end()) {
        file.sds_index = stored->second.sds_index;
        file.attributes = stored->second.attributes;
    }
    plan.sink.file(file);
}
