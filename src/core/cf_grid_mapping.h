// A grid's CF description: its grid_mapping variable's attributes and its 1-D x and y coordinates.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/grid_reference.h"

/// Attributes as (name, JSON value text), in the order they are written.
using CfAttributes = std::vector<std::pair<std::string, std::string>>;

/// The attributes of the grid's grid_mapping variable: CF's grid_mapping_name and its parameters where
/// CF names the projection (with the sphere or ellipsoid), crs_wkt and spatial_ref (PROJ's WKT, as the
/// VRTs carry it) and GDAL's GeoTransform; empty when the grid has no WKT or no transform.
CfAttributes cf_grid_mapping_attributes(const GridReference& grid);

/// Whether the grid's coordinates are longitudes and latitudes in degrees.
bool cf_grid_is_geographic(const GridReference& grid);

/// The centres of the grid's `count` columns (`x`) or rows, from the upper left as the transform counts them.
std::vector<double> cf_grid_centres(const GridReference& grid, bool x, long long count);

/// The attributes of the x (`x`) or y coordinate: standard_name, long_name, axis and units.
CfAttributes cf_grid_axis_attributes(const GridReference& grid, bool x);
