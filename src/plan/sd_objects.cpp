/*
 * Helpers that ask the SD interface about one object: a name buffer the library can fill, one
 * dimension's name, and one data set's chunk lengths.
 */
#include "plan/sd_objects.h"

#include <algorithm>

#include "core/hdf_libraries.h"

std::string name_buffer(int32 id)
{
    uint16 length = 0;
    if (SDgetnamelen(id, &length) == FAIL)
        length = 0;
    // The buffer never holds fewer than H4_MAX_NC_NAME characters plus a terminator, even when the
    // length query fails and leaves length at 0.
    return std::string(std::max<std::size_t>(length, H4_MAX_NC_NAME) + 1, '\0');
}

std::string dimension_name(int32 sds_id, int32 index)
{
    const int32 dim_id = SDgetdimid(sds_id, index);
    if (dim_id == FAIL)
        return {};
    std::string name = name_buffer(dim_id);
    int32 size = 0, number_type = 0, attributes = 0;
    if (SDdiminfo(dim_id, name.data(), &size, &number_type, &attributes) == FAIL)
        return {};
    return name.c_str();
}

std::vector<int32> chunk_lengths(int32 sds_id, const std::vector<int32>& dims)
{
    HDF_CHUNK_DEF definition{};
    int32 flags = 0;
    if (dims.empty() || SDgetchunkinfo(sds_id, &definition, &flags) == FAIL || !(flags & HDF_CHUNK))
        return {};
    return std::vector<int32>(definition.chunk_lengths, definition.chunk_lengths + dims.size());
}
