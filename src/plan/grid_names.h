// The names a grid's projection report gives GCTP's codes (the degrees conversion is in core).
#pragma once

#include <hdf.h>

#include "core/grid_geolocation.h"

/// Name of a GCTP projection code, "Unknown projection type" for others.
const char* projection_name(int32 code);
/// Name of a GCTP spheroid code 0..19, "Unknown Spheroid Code" for others.
const char* spheroid_name(int32 code);
/// Name of a grid origin code 0..3, "Unknown origin code" for others.
const char* origin_name(int32 code);
