// A settled quick-look as the page shows it: its image as a PNG, its statistics and colours as JSON.
#pragma once

#include <string>

#include "quicklook/quicklook_state.h"

/// The image as a PNG; empty when the file has none (rank below 2, not numbers) or encoding failed.
std::string quicklook_png(const Quicklook& q);

/// The statistics and colours as a JSON object naming the PNG `png_name` ("" for none); "null" when
/// the file's values are not numbers.
std::string quicklook_json(const Quicklook& q, const std::string& png_name);
