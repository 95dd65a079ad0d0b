// The rules by which a field's stored values become physical values, and their names.
#pragma once

#include <cstdint>

enum class ScaleConvention : std::uint8_t {
    hdf4 = 'h',   // physical = scale_factor * (stored - add_offset): HDF4's calibration rule (MODIS atmosphere)
    cf = 'c',     // physical = stored * scale_factor + add_offset (CF; MODIS land products)
    divide = 'd', // physical = (stored - add_offset) / scale_factor (MODIS vegetation indices, TRMM)
    range = 'r',  // the stored range SCALED_MIN..SCALED_MAX mapped linearly onto RANGE_MIN..RANGE_MAX (NOAA)
    automatic = 'a', // each field's own rule, decided by the planner (scale_convention.h)
};

/// "hdf4", "cf", "divide", "range" or "auto".
const char* convention_name(ScaleConvention convention);
