// A grid's georeference for GDAL and PROJ: its GCTP projection as a PROJ definition and WKT, and the
// affine transform from pixel edges to projection coordinates.
#pragma once

#include <string>

#include "core/grid_geolocation.h"

/// What GDAL needs to place a grid's pixels; empty members when it cannot.
struct GridReference {
    std::string proj;           // the PROJ definition (with +type=crs); "" when PROJ lacks the projection
    std::string wkt;            // PROJ's WKT of it; "" when none
    std::string note;           // why there is no spatial reference or transform; "" when there are both
    bool has_transform = false;
    double transform[6] = {0, 1, 0, 0, 0, 1};   // GDAL's order: x0, dx, 0, y0, 0, dy
};

/// The PROJ definition of GCTP projection `g.projection` with its zone, sphere and 13 parameters (packed
/// degrees-minutes-seconds angles converted as GCTP does), the sphere or spheroid GCTP itself would use;
/// "" with `note` saying why when PROJ has no such projection.
std::string gctp_proj_definition(const GridGeolocation& g, std::string& note);

/// PROJ's WKT of `definition` (WKT1 as GDAL writes it where that can hold it, WKT2 otherwise); "" when
/// PROJ rejects it.
std::string proj_wkt(const std::string& definition);

/// The transform of the grid's pixel edges: rows and columns from the upper left corner, as the grid
/// interface counts them whatever the origin; false when the corners give no extent.
bool grid_transform(const GridGeolocation& g, double transform[6]);

/// Why a grid's VRTs will have no spatial reference or no geotransform, as far as it is known without
/// PROJ itself; "" when they will have both.
std::string grid_reference_note(const GridGeolocation& g);

/// Everything above for one grid.
GridReference grid_reference(const GridGeolocation& g);
