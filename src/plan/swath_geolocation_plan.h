// Planning a swath's expanded geolocation: the latitude and longitude of every pixel of each pair of
// data dimensions that its data fields end with and that map onto the geolocation fields'.
#pragma once

#include <string>
#include <vector>

#include "plan/plan.h"

/// A swath's dimension maps as SWinqmaps and SWinqidxmaps list them ("geo/data").
struct DimensionMaps {
    std::vector<std::string> regular, indexed;
    std::vector<int32> offsets, increments;
};

/// Plans the geolocation files of the swath attached as `swath_id` (plan number `index`) from the
/// files planned for it, `geo_fields` naming its geolocation fields; every pair that cannot be
/// computed gets a line saying why.
void plan_swath_geolocation(Plan& plan, int32 swath_id, int32 index, const std::string& swath,
                            const std::vector<PlannedFile>& files, const std::vector<std::string>& geo_fields,
                            const DimensionMaps& maps);
