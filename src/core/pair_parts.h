// Cutting a swath's geolocation pair into ranges of rows that several workers compute at once, each
// range whole scans, so that every row is interpolated from the same ties whichever worker has it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/file_parts.h"
#include "core/planned_file.h"

/// Pairs from this many pixels (per file) on are cut: below it, a second worker costs more in
/// reading the ties again than it saves.
constexpr std::uint64_t default_pair_split_pixels = 1ull << 18;

/// The ranges of rows (dimension 0) of geolocation file `file` for `workers` workers, at most one per
/// worker, each starting at a scan's first row; empty when it is not cut (one worker, fewer pixels
/// than `from_pixels`, not a swath's geolocation of two dimensions, or a single scan).
std::vector<FilePart> split_geolocation_pair(const PlannedFile& file, int workers,
                                             std::uint64_t from_pixels = default_pair_split_pixels);
