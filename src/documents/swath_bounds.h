// Where a swath's pixels lie on the globe, and the target of a warp that keeps a swath across the
// antimeridian in one piece: what the page's coverage and the manifest tell of each swath.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/attribute_values.h"
#include "documents/run_record.h"

/// The longitudes of one swath or grid, as gathered: their lowest and highest, which 10-degree bins
/// from -180 hold one (bit k), the lowest at or east of 0 and the highest west of it.
struct LongitudeSpread {
    double lowest = 0, highest = 0;
    std::uint64_t bins = 0;
    bool has_east_lowest = false, has_west_highest = false;
    double east_lowest = 0, west_highest = 0;
};

/// The arc the longitudes lie in, going eastwards from `west` to `east`: round the whole globe
/// (`every`), across the antimeridian (`crosses`; `approximate` when it also crosses the prime meridian,
/// over a pole, and the ends are known to 10 degrees only), or neither.
struct LongitudeArc {
    double west = 0, east = 0;
    bool every = false, crosses = false, approximate = false;
};

/// The arc of `spread`; without bins (no longitude in degrees), its lowest and highest.
LongitudeArc longitude_arc(const LongitudeSpread& spread);

/// The spread the statistics of a longitude file (a quick-look's JSON members) give; false when they
/// lack one.
bool spread_from_statistics(const std::map<std::string, AttributeValue>& statistics, LongitudeSpread& spread);

/// The target SRS of gdalwarp that keeps a swath of `arc` whole: longitudes from 0 to 360 when it
/// crosses the antimeridian, else plain WGS 84 longitude and latitude.
std::string warp_srs(const LongitudeArc& arc);

/// The manifest's "swath_bounds": per swath with written latitude and longitude (its -g files where it
/// has them, else its own fields), its name, south, north, west, east, whether it crosses the
/// antimeridian and the warp SRS; from the files' statistics, or read from the files when the run
/// gathered none. "[]" when no swath has them.
std::string swath_bounds_json(const RunRecord& run);
