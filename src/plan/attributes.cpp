/*
 * Turns HDF attributes into JSON objects keyed by attribute name, plus a matching object of type
 * names written to types when it is not null. SD, GR and Vdata attributes are numbered, so their
 * functions give indexed_attributes_json two lambdas: one reports an attribute's name, type and
 * element count, and the other reads its values. Swath and grid attributes are named instead, so
 * eos_attributes_json lists the names, then looks up and reads each one and turns its byte size
 * into an element count. An attribute whose info or read fails is left out of both objects.
 */
#include "plan/attributes.h"

#include <vector>

#include "core/hdf_libraries.h"
#include "core/json.h"
#include "core/number_types.h"
#include "core/split_list.h"

namespace {

// Room for `count` elements of the type, never less than one element's worth of 8 bytes.
std::vector<char> value_buffer(int32 number_type, int32 count)
{
    const std::uint64_t size = std::max<std::uint64_t>(number_type_size(number_type), 1);
    // Example: 3 elements of an 8-byte type give 3 × 8 + 8 = 32 bytes. A count of 0 still gets one
    // element's room, and a type size of 0 is treated as 1.
    return std::vector<char>(static_cast<std::size_t>(std::max(count, 1)) * size + 8, '\0');
}

// The `count` attributes of an interface that numbers them: `info` tells attribute i's name, type and
// element count, `read` reads its values.
// An attribute's type as the manifest names it.
std::string type_member(const char* name, int32 number_type)
{
    return json_member(name, json_string(number_type_name(number_type)));
}

template <typename Info, typename Read>
std::string indexed_attributes_json(int32 count, Info info, Read read, std::string* types)
{
    std::vector<std::string> members, type_members;
    for (int32 i = 0; i < count; ++i) {
        // Zeroed and one character longer than H4_MAX_NC_NAME, so the name is always terminated.
        char name[H4_MAX_NC_NAME + 1] = {};
        int32 number_type = 0, elements = 0;
        // A negative element count is skipped, as it would give no valid buffer size.
        if (!info(i, name, number_type, elements) || elements < 0)
            continue;
        std::vector<char> values = value_buffer(number_type, elements);
        if (!read(i, values.data()))
            continue;
        members.push_back(json_member(name, json_attribute_value(number_type, elements, values.data())));
        type_members.push_back(type_member(name, number_type));
    }
    // types is set even when no attribute survives, so it always matches the returned object.
    if (types)
        *types = json_object(type_members);
    return json_object(members);
}

} // namespace

std::string sd_attributes_json(int32 id, int32 count, std::string* types)
{
    return indexed_attributes_json(
        count,
        [id](int32 i, char* name, int32& type, int32& elements) { return SDattrinfo(id, i, name, &type, &elements) != FAIL; },
        [id](int32 i, char* values) { return SDreadattr(id, i, values) != FAIL; }, types);
}

std::string eos_attributes_json(int32 id, bool swath, std::string* types)
{
    // types already holds an empty object for each early return below.
    if (types)
        *types = "{}";
    int32 length = 0;
    // The first call passes a null list and only learns the count and the length of the name list.
    const int32 count = swath ? SWinqattrs(id, nullptr, &length) : GDinqattrs(id, nullptr, &length);
    if (count <= 0 || length < 0)
        return "{}";
    // One byte more than the reported length, for the terminator.
    std::string list(static_cast<std::size_t>(length) + 1, '\0');
    if ((swath ? SWinqattrs(id, list.data(), &length) : GDinqattrs(id, list.data(), &length)) == FAIL)
        return "{}";
    std::vector<std::string> members, type_members;
    for (const std::string& name : split_list(list.c_str())) {
        int32 number_type = 0, bytes = 0;
        // The interfaces take a non-const char pointer for the attribute name.
        char* n = const_cast<char*>(name.c_str());
        if ((swath ? SWattrinfo(id, n, &number_type, &bytes) : GDattrinfo(id, n, &number_type, &bytes)) == FAIL ||
            bytes < 0)
            continue;
        // The swath and grid interfaces count attribute sizes in bytes.
        std::vector<char> values(static_cast<std::size_t>(bytes) + 8, '\0');
        if ((swath ? SWreadattr(id, n, values.data()) : GDreadattr(id, n, values.data())) == FAIL)
            continue;
        const std::uint64_t size = number_type_size(number_type);
        // Example: 12 bytes of a 4-byte type give 3 elements. A type of unknown size, 0, gives 0
        // elements.
        const int32 elements = size ? static_cast<int32>(static_cast<std::uint64_t>(bytes) / size) : 0;
        members.push_back(json_member(name, json_attribute_value(number_type, elements, values.data())));
        type_members.push_back(type_member(name.c_str(), number_type));
    }
    if (types)
        *types = json_object(type_members);
    return json_object(members);
}

std::string gr_attributes_json(int32 id, int32 count, std::string* types)
{
    return indexed_attributes_json(
        count,
        [id](int32 i, char* name, int32& type, int32& elements) { return GRattrinfo(id, i, name, &type, &elements) != FAIL; },
        [id](int32 i, char* values) { return GRgetattr(id, i, values) != FAIL; }, types);
}

std::string vdata_attributes_json(int32 vdata_id, int32 field, std::string* types)
{
    // field -1 selects the Vdata's own attributes through _HDF_VDATA. Any other value is a field
    // index.
    const int32 which = field == -1 ? _HDF_VDATA : field;
    return indexed_attributes_json(
        VSfnattrs(vdata_id, which),
        [vdata_id, which](int32 i, char* name, int32& type, int32& elements) {
            // The byte size is read but not used, because the element count already sizes the
            // buffer.
            int32 bytes = 0;
            return VSattrinfo(vdata_id, which, i, name, &type, &elements, &bytes) != FAIL;
        },
        [vdata_id, which](int32 i, char* values) { return VSgetattr(vdata_id, which, i, values) != FAIL; }, types);
}
