/*
 * Plans every swath of the input. Each swath is attached, its geolocation and data fields are
 * listed, its dimension maps are reported and collected, and each field is handed to
 * plan_eos_field. The text heading reaches the sink before any field, and the container JSON is
 * sent only when attributes are wanted. When geolocation is requested, the sink's file callback is
 * wrapped during the field loop to keep a copy of each file for plan_swath_geolocation.
 */
#include <algorithm>

#include "core/format.h"
#include "core/json.h"
#include "core/scope_exit.h"
#include "core/split_list.h"
#include "plan/attributes.h"
#include "plan/eos_fields.h"
#include "plan/metadata_members.h"
#include "plan/passes.h"
#include "plan/swath_geolocation_plan.h"

namespace {

int32 entry_buffer_size(int32 swath_id, int32 entry)
{
    int32 strbufsize = 0;
    // A failed count gives a buffer size of 0.
    if (SWnentries(swath_id, entry, &strbufsize) == FAIL)
        return 0;
    return strbufsize;
}

struct FieldGroup {
    int32 count;
    std::string list;
};

FieldGroup inquire_group(int32 swath_id, int32 entry, int32 (*inquire)(int32, char*, int32[], int32[]))
{
    std::string list = inquiry_buffer(entry_buffer_size(swath_id, entry));
    // The count is -1 when the inquiry fails; the list is cut at its terminator.
    const int32 count = inquire(swath_id, list.data(), nullptr, nullptr);
    return {count, list.c_str()};
}

std::string mapping_report(int32 swath_id, const std::string& swath, DimensionMaps& found)
{
    std::string text;
    int32 strbufsize = 0;
    const int32 maps = SWnentries(swath_id, HDFE_NENTMAP, &strbufsize);
    std::string list = inquiry_buffer(strbufsize);
    // Both arrays hold at least one element, so data() is usable even when there are no maps.
    std::vector<int32> offsets(static_cast<std::size_t>(std::max(maps, 1)), 0);
    std::vector<int32> increments(offsets.size(), 0);
    // With no maps, or a failed count, regular takes the value of maps and nothing is reported.
    const int32 regular = maps > 0 ? SWinqmaps(swath_id, list.data(), offsets.data(), increments.data()) : maps;
    if (regular > 0) {
        // shown is capped at the arrays' length in case the inquiry reports more maps than were
        // counted.
        const std::size_t shown = std::min(static_cast<std::size_t>(regular), offsets.size());
        text += format("\nSwath \"%s\" has following mapping information:\n", swath.c_str());
        text += "  Regular dimension mapping between geo and data fields:\n";
        text += format("     %s\n", list.c_str());
        text += "  Mapping increment = ";
        for (std::size_t i = 0; i < shown; ++i)
            text += format("%d  ", static_cast<int>(increments[i]));
        text += "\n  Mapping offset = ";
        for (std::size_t i = 0; i < shown; ++i)
            text += format("%d  ", static_cast<int>(offsets[i]));
        text += "\n";
        // The names come in the same order as the offsets and increments, so index i pairs them in
        // axis_map.
        found.regular = split_list(list.c_str());
        found.offsets.assign(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(shown));
        found.increments.assign(increments.begin(), increments.begin() + static_cast<std::ptrdiff_t>(shown));
    }

    const int32 indexed_maps = SWnentries(swath_id, HDFE_NENTIMAP, &strbufsize);
    list = inquiry_buffer(strbufsize);
    std::vector<int32> index_sizes(static_cast<std::size_t>(std::max(indexed_maps, 1)), 0);
    // Indexed maps keep only their names here; axis_map reads each index array itself through
    // SWidxmapinfo.
    const int32 indexed = indexed_maps > 0 ? SWinqidxmaps(swath_id, list.data(), index_sizes.data()) : indexed_maps;
    if (indexed > 0) {
        text += "  Indexed dimension mapping between geo and data fields:\n";
        text += format("     %s\n", list.c_str());
        found.indexed = split_list(list.c_str());
    }
    return text;
}

// {"geo":..,"data":..} of a "geo/data" map.
std::vector<std::string> map_members(const std::string& map)
{
    // Text without a slash is all geo, with an empty data name.
    const std::size_t slash = map.find('/');
    return {json_member("geo", json_string(map.substr(0, slash))),
            json_member("data", json_string(slash == std::string::npos ? "" : map.substr(slash + 1)))};
}

std::string swath_json(int32 swath_id, const std::string& swath, const DimensionMaps& maps)
{
    std::string regular, indexed;
    for (std::size_t i = 0; i < maps.regular.size(); ++i) {
        std::vector<std::string> members = map_members(maps.regular[i]);
        // An offset or increment beyond the collected arrays is written as JSON null.
        members.push_back(json_member("offset", i < maps.offsets.size() ? std::to_string(maps.offsets[i]) : "null"));
        members.push_back(
            json_member("increment", i < maps.increments.size() ? std::to_string(maps.increments[i]) : "null"));
        regular += (i ? "," : "") + json_object(members);
    }
    for (std::size_t i = 0; i < maps.indexed.size(); ++i)
        indexed += (i ? "," : "") + json_object(map_members(maps.indexed[i]));
    std::string types;
    const std::string attributes = eos_attributes_json(swath_id, true, &types);
    std::vector<std::string> members = {json_member("kind", "\"swath\""), json_member("name", json_string(swath)),
                                        json_member("attributes", attributes), json_member("attribute_types", types),
                                        json_member("dimension_maps", "[" + regular + "]"),
                                        json_member("indexed_maps", "[" + indexed + "]")};
    for (std::string& member : eos_metadata_members(swath_id, true))
        members.push_back(std::move(member));
    return json_object(members);
}

void plan_swath(Plan& plan, int32 file_id, const std::string& swath)
{
    const int32 swath_id = SWattach(file_id, swath.c_str());
    if (swath_id == FAIL)
        return;
    ScopeExit detach{[swath_id] { SWdetach(swath_id); }};
    // The container number is taken only after a successful attach, so a failed swath leaves no
    // gap.
    const int32 index = plan.containers++;

    const FieldGroup geo = inquire_group(swath_id, HDFE_NENTGFLD, SWinqgeofields);
    const FieldGroup data = inquire_group(swath_id, HDFE_NENTDFLD, SWinqdatafields);
    std::string heading;
    DimensionMaps maps;
    // The map report needs both groups; otherwise maps stays empty, and swath_json then lists no
    // maps.
    if (geo.count > 0 && data.count > 0)
        heading += mapping_report(swath_id, swath, maps);
    if (plan.attributes)
        plan.sink.container(swath_json(swath_id, swath, maps));
    index_stored_fields(plan, swath);
    if (geo.count > 0)
        heading += format("Geolocation field(s): %s\n", geo.list.c_str());
    if (data.count > 0)
        heading += format("Data field(s): %s\n", data.list.c_str());
    // A failed group inquiry (-1) must not hide fields of the other group.
    if (geo.count <= 0 && data.count <= 0) {
        if (!heading.empty())
            plan.sink.text(index, true, heading);
        return;
    }

    heading += format("\nSwath \"%s\" contains following field(s):\n", swath.c_str());
    plan.sink.text(index, true, heading);
    std::string combined;
    if (geo.count > 0)
        combined = geo.list;
    if (geo.count > 0 && data.count > 0)
        combined += ',';
    if (data.count > 0)
        combined += data.list;

    const std::vector<std::string> fields = split_list(combined);
    // The dimension-list capacity is sized from the swath's dimension entries, and
    // library_can_read is judged over all the fields together.
    const EosContainer container{FileKind::swath, index, swath_id, swath, SWfieldinfo, nullptr,
                                 dimension_list_capacity(entry_buffer_size(swath_id, HDFE_NENTDIM)),
                                 library_can_read(fields), {}};
    // The expanded geolocation is computed from the fields as planned.
    std::vector<PlannedFile> planned;
    // The sink's callback is saved, wrapped so that it also collects each file, and restored after
    // the loop; planned is captured by reference, so the wrapper must not outlive this call.
    const auto send = plan.sink.file;
    if (plan.geolocation)
        plan.sink.file = [&planned, &send](const PlannedFile& f) {
            planned.push_back(f);
            send(f);
        };
    for (const std::string& field : fields)
        plan_eos_field(plan, container, field);
    plan.sink.file = send;
    // Expansion needs both geolocation and data fields, as does the map report that filled maps.
    if (plan.geolocation && geo.count > 0 && data.count > 0)
        plan_swath_geolocation(plan, swath_id, index, swath, planned, split_list(geo.list), maps);
}

} // namespace

int32 export_swaths(Plan& plan, int32 file_id, const std::string& input)
{
    int32 count = 0;
    use_eos_sd_interface(plan, file_id);
    // Names come either from the storage index already built or from SWinqswath on the file path,
    // and container_names fills count.
    const std::function<int32(char*, int32*)> inquire =
        plan.listed_by_storage ? known_names_inquiry(plan.storage.swaths)
                               : [&input](char* list, int32* length) { return SWinqswath(input.c_str(), list, length); };
    for (const std::string& swath : container_names(inquire, count))
        plan_swath(plan, file_id, swath);
    return count;
}
