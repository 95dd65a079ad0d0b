// Computing a grid's geolocation files: the latitude or longitude of every pixel through GCTP's own
// inverse projection.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/outcome.h"
#include "core/output_file.h"
#include "core/planned_file.h"

/// Writes the latitudes or longitudes of a grid's pixels, float64 in (rows, columns), into `output`
/// (created, not yet finished); `nan_values` counts the pixels the inverse could not place (every
/// pixel when GCTP lacks the projection). `alive` is called after every row.
Outcome write_grid_geolocation(const PlannedFile& file, OutputFile& output, std::uint64_t& nan_values,
                               const std::function<void()>& alive);
