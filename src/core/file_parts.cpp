/*
 * Splits a planned file into ranges of one dimension for parallel workers, and gives each range's
 * share of the file's bytes. A file is cut only when it is large enough, and chunked files use the
 * lower of the two thresholds.
 */
#include "core/file_parts.h"

#include <algorithm>

std::vector<FilePart> split_file(const PlannedFile& file, int workers, std::uint64_t from_bytes,
                                 std::uint64_t chunked_from_bytes)
{
    const std::uint64_t bytes = planned_bytes(file);
    // A file counts as chunked only when it has one chunk size per dimension.
    const bool chunked = !file.chunks.empty() && file.chunks.size() == file.dims.size();
    if (chunked)
        from_bytes = std::min(from_bytes, chunked_from_bytes);
    // Geolocation files are computed whole, from the values of other files; images, tables and point
    // levels are read through interfaces that keep a position or decompress whole images.
    if (workers < 2 || file.inquiry_failed || file.kind == FileKind::geolocation || is_object_kind(file.kind) ||
        bytes == 0 || bytes < from_bytes)
        return {};
    for (std::size_t k = 0; k < file.dims.size(); ++k) {
        // A band is one chunk along the dimension, or one index when the data is contiguous or the
        // chunk size is not positive.
        const int32 band = file.chunks.size() == file.dims.size() && file.chunks[k] > 0 ? file.chunks[k] : 1;
        const std::int64_t bands = (static_cast<std::int64_t>(file.dims[k]) + band - 1) / band;
        if (bands < 2)
            continue;
        // The first dimension with at least two bands is the one cut, with no more parts than
        // bands.
        const std::int64_t parts = std::min<std::int64_t>(bands, workers);
        std::vector<FilePart> cut;
        for (std::int64_t p = 0; p < parts; ++p) {
            // Part edges fall on band boundaries, and the last part is capped at the dimension's
            // size. With 10 indexes, bands of 4 (3 bands) and 2 workers, the parts are 0..4 and
            // 4..10.
            const std::int64_t from = bands * p / parts * band;
            const std::int64_t to = std::min<std::int64_t>(bands * (p + 1) / parts * band, file.dims[k]);
            cut.push_back({static_cast<int32>(k), static_cast<int32>(from), static_cast<int32>(to - from)});
        }
        return cut;
    }
    return {};
}

std::uint64_t part_bytes(const PlannedFile& file, const FilePart& part)
{
    if (part.dim < 0 || static_cast<std::size_t>(part.dim) >= file.dims.size() || file.dims[part.dim] == 0)
        return planned_bytes(file);
    // Bytes per index of the cut dimension (rounded down by integer division) times the part's
    // count; a whole-file part or a zero-sized dimension gives the whole file's bytes.
    return planned_bytes(file) / static_cast<std::uint64_t>(file.dims[part.dim]) * static_cast<std::uint64_t>(part.count);
}
