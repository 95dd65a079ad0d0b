// Computing a swath's expanded geolocation: its latitude and longitude fields interpolated to a pair
// of data dimensions through the dimension maps, as unit vectors, so that neither the antimeridian
// nor a pole breaks it.
#pragma once

#include <cstdint>
#include <functional>

#include "convert/field_source.h"
#include "convert/slice_writer.h"
#include "core/file_parts.h"
#include "core/outcome.h"
#include "core/output_file.h"
#include "core/planned_file.h"

/// One file of a swath's geolocation pair: its output (created, not yet finished), or none when the
/// file is not wanted; the pixels given the fill value (NaN without one), and whether a write failed.
struct GeolocationTarget {
    OutputFile* output = nullptr;
    std::uint64_t fill_values = 0;
    bool write_failed = false;
};

/// Reads the geolocation fields `file` (either file of the pair) names, once, and writes the latitudes
/// and the longitudes of every pixel of its two data dimensions into the wanted targets, in the
/// fields' type, row by row. read_failed when the fields cannot be read (nothing is written then);
/// otherwise written, a target's own failed write told in its write_failed. With a `rows` part (of
/// dimension 0) only those rows are computed and written, at their places.
Outcome write_swath_geolocation(FieldSource& source, const PlannedFile& file, BlockBuffer& buffer,
                                GeolocationTarget& latitude, GeolocationTarget& longitude,
                                const std::function<void()>& alive, const FilePart& rows = {});
