// Which latitude and longitude files belong to a field: the manifest's links and the references' coordinates.
#pragma once

#include <string>

#include "documents/run_record.h"

/// The output names of the latitude and longitude files whose shape is the field's last two
/// dimensions (a grid's, a swath's expanded pair, or a swath's geolocation fields themselves); false
/// when the field has none (or is one of them).
bool geolocation_files(const RunRecord& run, const Entry& e, std::string& latitude, std::string& longitude);
