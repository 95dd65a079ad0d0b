// Computing a swath's expanded geolocation: its latitude and longitude fields interpolated to a pair
// of data dimensions through the dimension maps, as unit vectors, so that neither the antimeridian
// nor a pole breaks it.
#pragma once

#include <cstdint>
#include <functional>

#include "convert/field_source.h"
#include "convert/slice_writer.h"
#include "core/outcome.h"
#include "core/output_file.h"
#include "core/planned_file.h"

/// Reads the geolocation fields `file` names and writes the latitudes or longitudes of every pixel of
/// its two data dimensions into `output` (created, not yet finished), in the fields' type; pixels
/// whose ties include a fill value get the fill value (NaN without one), counted in `fill_values`.
Outcome write_swath_geolocation(FieldSource& source, const PlannedFile& file, BlockBuffer& buffer,
                                OutputFile& output, std::uint64_t& fill_values, const std::function<void()>& alive);
