#include "plan/eos_fields.h"

#include <algorithm>

#include "core/field_report.h"
#include "core/scope_exit.h"
#include "core/split_list.h"
#include "plan/attributes.h"
#include "plan/metadata_texts.h"
#include "plan/sd_objects.h"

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

std::function<int32(char* list, int32* length)> known_names_inquiry(const std::vector<std::string>& names)
{
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : ",") + name;
    const int32 count = static_cast<int32>(names.size());
    return [joined, count](char* list, int32* length) {
        *length = static_cast<int32>(joined.size());
        if (list)
            std::copy(joined.c_str(), joined.c_str() + joined.size() + 1, list);
        return count;
    };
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
    if (EHidinfo(file_id, &hdf_id, &plan.eos_sd_id) == FAIL)
        plan.eos_sd_id = -1;
}

namespace {

// What data set `sds` tells of itself at once: its name (empty when it tells nothing), number type
// and sizes.
StoredField stored_field(int32 sds, int32 index, std::string& name)
{
    StoredField field;
    field.sds_index = index;
    name = name_buffer(sds);
    std::vector<int32> dims(H4_MAX_VAR_DIMS, 0);
    if (SDgetinfo(sds, name.data(), &field.rank, dims.data(), &field.number_type, &field.attribute_count) != 0) {
        name.clear();
        return field;
    }
    name = name.c_str();
    if (field.rank >= 1 && field.rank <= H4_MAX_VAR_DIMS)
        field.dims.assign(dims.begin(), dims.begin() + field.rank);
    return field;
}

// The rest of what data set `sds` tells of the field it stores in container `container`; it stands
// for the field's inquiry only when nothing leaves room for doubt.
void detail_stored_field(const Plan& plan, int32 sds, const std::string& container, StoredField& field)
{
    field.detailed = true;
    if (plan.attributes) {
        field.attributes = sd_attributes_json(sds, field.attribute_count, &field.attribute_types);
        field.groups = groups_of(plan.groups, sds);
    }
    const std::vector<int32> dims = std::move(field.dims);
    field.dims.clear();
    const int32 number_type = field.number_type;
    field.number_type = 0;
    // An unlimited dimension's size is what the metadata does not hold; the field inquiry tells it.
    if (field.rank < 1 || field.rank > H4_MAX_VAR_DIMS || SDisrecord(sds))
        return;
    const std::string suffix = ":" + container;
    for (int32 j = 0; j < field.rank; ++j) {
        const std::string dimension = dimension_name(sds, j);
        if (dimension.size() <= suffix.size() ||
            dimension.compare(dimension.size() - suffix.size(), suffix.size(), suffix) != 0) {
            field.dim_names.clear();
            return;
        }
        field.dim_names.push_back(dimension.substr(0, dimension.size() - suffix.size()));
    }
    field.number_type = number_type;
    field.dims = dims;
    field.chunks = chunk_lengths(sds, field.dims);
    // Two data sets of one name in one container: neither can be told to be the field's.
    field.stands_for_field = !field.shared_name;
}

// Every data set's index by its reference, in one pass: a look-up per reference would scan them all.
void index_references(Plan& plan)
{
    if (!plan.sds_index_of_ref.empty())
        return;
    int32 count = 0, attributes = 0;
    if (SDfileinfo(plan.eos_sd_id, &count, &attributes) == FAIL)
        return;
    for (int32 index = 0; index < count; ++index) {
        const int32 sds = SDselect(plan.eos_sd_id, index);
        if (sds == FAIL)
            continue;
        const int32 ref = SDidtoref(sds);
        SDendaccess(sds);
        if (ref != FAIL)
            plan.sds_index_of_ref.emplace(ref, index);
    }
}

} // namespace

void index_stored_fields(Plan& plan, const std::string& name)
{
    plan.stored_fields.clear();
    if (plan.eos_sd_id == -1)
        return;
    const auto found = plan.storage.by_container.find(name);
    if (found == plan.storage.by_container.end())
        return;
    index_references(plan);
    for (int32 ref : found->second) {
        const auto known = plan.sds_index_of_ref.find(ref);
        const int32 index = known == plan.sds_index_of_ref.end() ? FAIL : known->second;
        const int32 sds = index == FAIL ? FAIL : SDselect(plan.eos_sd_id, index);
        if (sds == FAIL)
            continue;
        ScopeExit release{[sds] { SDendaccess(sds); }};
        std::string sds_name;
        StoredField field = stored_field(sds, index, sds_name);
        if (sds_name.empty())
            continue;
        const auto [at, added] = plan.stored_fields.emplace(sds_name, std::move(field));
        if (!added)
            at->second.shared_name = true;
    }
}

namespace {

// The structural metadata of the open file, parsed on first use: a text that does not parse
// defines nothing, and every field is then inquired through the interfaces.
const StructuralMetadata& planned_structure(Plan& plan)
{
    if (!plan.structure_known && plan.eos_sd_id != -1) {
        const OdlParse parse = parse_odl(joined_attribute_text(plan.eos_sd_id, "StructMetadata"));
        if (parse.ok)
            plan.structure = structural_metadata(parse.tree);
        plan.structure_known = true;
    }
    return plan.structure;
}

} // namespace

void plan_eos_field(Plan& plan, const EosContainer& container, const std::string& field)
{
    PlannedFile file;
    file.kind = container.kind;
    file.container_index = container.index;
    file.container = container.name;
    file.name = field;
    file.geolocation = container.geolocation;
    const char* prefix = container.kind == FileKind::swath ? "SWATH_" : "GRID_";
    file.output = unique_output_name(plan.used, output_file_name(prefix + container.name + "_" + field));

    const auto stored = plan.stored_fields.find(field);
    StoredField* sds = stored == plan.stored_fields.end() ? nullptr : &stored->second;
    if (sds && !sds->detailed) {
        const int32 id = SDselect(plan.eos_sd_id, sds->sds_index);
        if (id != FAIL) {
            ScopeExit release{[id] { SDendaccess(id); }};
            detail_stored_field(plan, id, container.name, *sds);
        }
    }
    // The field's data set answers the inquiry without a search through the container's metadata,
    // whose cost grows with the number of fields, where it agrees with what that metadata defines:
    // the interfaces answer from the metadata, so a data set that says otherwise cannot stand for them.
    if (container.readable && sds && sds->stands_for_field && !plan.eos_calls_only &&
        metadata_agrees(planned_structure(plan), container.kind, container.name, field, sds->number_type, sds->dims,
                        sds->dim_names)) {
        append_written_field(plan.written, field);
        file.number_type = sds->number_type;
        file.dim_names = sds->dim_names;
        file.dims = sds->dims;
        file.report_sizes = sds->dims;
        file.report = format_field_report(file.number_type, file.output, file.dim_names, file.dims);
        if (container.tiles)
            file.chunks = sds->chunks;
        file.sds_index = sds->sds_index;
        file.attributes = sds->attributes;
        file.attribute_types = sds->attribute_types;
        file.groups = sds->groups;
        file.through_sds = true;
        plan.sink.file(file);
        return;
    }

    // The inquiry below calls the library for this field: a crash inside it must name the field.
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
    if (sds) {
        file.sds_index = sds->sds_index;
        file.attributes = sds->attributes;
        file.attribute_types = sds->attribute_types;
        file.groups = sds->groups;
    }
    plan.sink.file(file);
}
