// Converting both files of a swath's geolocation pair at once: one reading of the geolocation
// fields and one set of arctangents serve the latitude and the longitude file.
#pragma once

#include <array>
#include <cstddef>
#include <functional>

#include "convert/convert_file.h"

/// Converts plan entries `indexes` (a swath's latitude and longitude file, in either order) as
/// convert_file would one after the other, both computed together; each one's outcome and extras
/// (its quick-look gathered in `gather` of the same place) come back at its place. With a `rows` part,
/// only those rows of both are computed, into the temporary files the parent created (no quick-look,
/// nothing renamed).
std::array<Outcome, 2> convert_geolocation_pair(FieldSource& source, const std::array<PlannedFile, 2>& files,
                                                const std::array<std::size_t, 2>& indexes,
                                                const ConvertSettings& settings, BlockBuffer& buffer,
                                                const std::function<void()>& alive,
                                                std::array<ConvertExtras, 2>& extras, const FilePart& rows = {});
