// A quick-look of a file's values, gathered while they are written: statistics of the valid values
// and an image of the first slice of its last two dimensions, at most 512 pixels on the long side.
#pragma once

#include <cstdint>
#include <vector>

#include "core/display_rule.h"
#include "core/planned_file.h"
#include "quicklook/quicklook_state.h"

/// Prepares the quick-look of `file` under the rule decided for it (display_rule(file)); it stays
/// inactive for types that are not numbers.
void start_quicklook(Quicklook& q, const PlannedFile& file, std::vector<std::uint8_t> palette = {});

/// Takes `bytes` of values written at byte `offset` of the file (whole elements).
void observe_values(Quicklook& q, std::uint64_t offset, const void* data, std::size_t bytes);

/// Turns what was gathered into percentiles (and, for one- and two-byte types, categories), once all
/// values are in.
void settle_quicklook(Quicklook& q);
