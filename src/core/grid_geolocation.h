// What a grid's geolocation files are computed from, as the plan carries it, and the projection
// names of GCTP, the library that computes them.
#pragma once

#include <string>
#include <vector>

#include <hdf.h>

/// The grid interface's pixel registration at a corner (HDFE_CORNER; HDFE_CENTER is 0).
constexpr int32 corner_registration = 1;

/// A grid's projection and pixel layout, as the grid interface reports them.
struct GridGeolocation {
    bool latitude = true;              // the latitude file; false: the longitude file
    int32 projection = -1, zone = -1, spheroid = -1;
    std::vector<double> parameters = std::vector<double>(13, 0.0);
    double upper_left[2] = {0, 0}, lower_right[2] = {0, 0};   // projection units; packed DMS for Geographic
    int32 origin = 0;                  // HDFE_GD_UL, UR, LL or LR: where row 0 and column 0 are
    int32 registration = 0;            // HDFE_CENTER or HDFE_CORNER (the corner at the origin)
    int32 rows = 0, columns = 0;       // YDim, XDim
};

/// The plan's numbers for it, and back (false when they are not such numbers).
std::vector<double> pack_grid_geolocation(const GridGeolocation& g);
bool unpack_grid_geolocation(const std::vector<double>& numbers, GridGeolocation& g);

/// GCTP's own name of projection `code` (every code GCTP or the grid interface knows), or "".
std::string gctp_projection_name(int32 code);

/// Whether Debian's GCTP has an inverse for projection `code`.
bool gctp_has_inverse(int32 code);

/// Packed degrees-minutes-seconds (DDDMMMSSS.SS), as GCTP and the grid interface store angles, to decimal degrees.
double packed_dms_to_degrees(double packed);

/// Why a grid's geolocation files of projection `code` hold only NaN; "" when GCTP has its inverse.
std::string missing_inverse_note(int32 code);
