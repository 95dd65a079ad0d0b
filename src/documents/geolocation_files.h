// Which latitude and longitude files place a field's pixels: what the manifest links and a VRT names.
#pragma once

#include <string>

#include "documents/run_record.h"

/// A field's latitude and longitude files (output names); both empty when it has none.
struct GeolocationFiles {
    std::string latitude, longitude;
};

/// The selected latitude and longitude files of `e`'s swath or grid whose dimensions are the field's
/// `rows` and `columns` dimensions: a grid's, a swath's expanded pair, or a swath's geolocation fields
/// themselves (only with -g).
GeolocationFiles geolocation_files(const RunRecord& run, const Entry& e, std::size_t rows, std::size_t columns);

/// The same for the field's last two dimensions.
GeolocationFiles geolocation_files(const RunRecord& run, const Entry& e);
