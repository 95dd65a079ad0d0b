/*
 * Computes a planned file's complete size in bytes and tells object kinds apart from swaths, grids
 * and data sets.
 */
#include "core/planned_file.h"

#include <limits>

#include "core/number_types.h"

std::uint64_t planned_bytes(const PlannedFile& file)
{
    std::uint64_t bytes = number_type_size(file.number_type);
    if (file.dims.empty())
        return 0;
    for (int32 d : file.dims) {
        if (d < 0)
            return 0;
        const std::uint64_t size = static_cast<std::uint64_t>(d);
        // Overflow is caught before each multiplication and gives 0. A zero dimension passes the
        // check and makes the total 0.
        if (size != 0 && bytes > std::numeric_limits<std::uint64_t>::max() / size)
            return 0;
        bytes *= size;
    }
    return bytes;
}

bool is_object_kind(FileKind kind)
{
    return kind == FileKind::image || kind == FileKind::palette || kind == FileKind::vdata || kind == FileKind::point;
}
