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

/// The parts of `file` for `workers` workers: ranges of its first dimension that holds more than one
/// band of chunks (one index for contiguous data), at most one part per worker; empty when the file
/// is smaller than `from_bytes`, failed its inquiry, is a geolocation file, or has no such dimension.
std::vector<FilePart> split_file(const PlannedFile& file, int workers, std::uint64_t from_bytes = default_split_bytes);

/// The bytes of `part` of `file`.
std::uint64_t part_bytes(const PlannedFile& file, const FilePart& part);
