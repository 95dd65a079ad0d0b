// Cutting a large file into parts that several workers convert at once, each a range of one
// dimension aligned to the chunks, so that no chunk is decompressed by two of them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/planned_file.h"

/// Indexes first .. first + count - 1 of dimension `dim`, every other dimension whole.
struct FilePart {
    int32 dim = -1;      // -1: the whole file
    int32 first = 0;
    int32 count = 0;
};

/// Files from this size on are cut when more than one worker converts: below it, a file takes too
/// little time for a second worker to gain anything.
constexpr std::uint64_t default_split_bytes = 64ull << 20;

/// Chunked files from this size on are cut too: their chunks are compressed as a rule, and decoding
/// them costs far more than writing their bytes.
constexpr std::uint64_t default_chunked_split_bytes = 4ull << 20;

/// The parts of `file` for `workers` workers: ranges of its first dimension that holds more than one
/// band of chunks (one index for contiguous data), at most one part per worker; empty when the file
/// is smaller than `from_bytes` (`chunked_from_bytes` when it is chunked, or `from_bytes` if smaller),
/// failed its inquiry, is a geolocation file, or has no such dimension.
std::vector<FilePart> split_file(const PlannedFile& file, int workers, std::uint64_t from_bytes = default_split_bytes,
                                 std::uint64_t chunked_from_bytes = default_chunked_split_bytes);

/// The bytes of `part` of `file`.
std::uint64_t part_bytes(const PlannedFile& file, const FilePart& part);
