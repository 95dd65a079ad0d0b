/*
 * Turns a grid's PROJ definition into the attributes of a CF grid_mapping variable, along with its
 * 1-D coordinate centres and axis attributes. The definition is first split into a key-to-text
 * map. A chain of projection cases then picks CF's grid_mapping_name and its parameters from that
 * map, and the figure of the earth is added only when a case matched. The WKT and GDAL's
 * six-number GeoTransform are appended whether or not the projection is recognised. Both the
 * centres and the axis attributes read the same transform and definition, so they agree with the
 * mapping.
 */
#include "core/cf_grid_mapping.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "core/format.h"
#include "core/json.h"

namespace {

using Parameters = std::map<std::string, std::string>;

// "+proj=sinu +R=6371007.181 +lon_0=0" as {proj: sinu, R: 6371007.181, lon_0: 0}; a flag ("+south") as "".
Parameters proj_parameters(const std::string& definition)
{
    Parameters p;
    std::istringstream words(definition);
    for (std::string word; words >> word;) {
        // Words without a leading '+' (or a bare '+') are ignored, and a repeated key keeps its
        // last value.
        if (word.size() < 2 || word[0] != '+')
            continue;
        const std::size_t equals = word.find('=');
        // The key runs from after the '+' to before the '='; for "+lon_0=0", equals is 6 and the
        // key is substr(1, 5) = "lon_0".
        p[word.substr(1, equals == std::string::npos ? std::string::npos : equals - 1)] =
            equals == std::string::npos ? "" : word.substr(equals + 1);
    }
    return p;
}

double value(const Parameters& p, const std::string& name, double otherwise = 0)
{
    const auto at = p.find(name);
    // An absent or empty parameter gives `otherwise`, and text strtod cannot read gives 0.
    return at == p.end() || at->second.empty() ? otherwise : std::strtod(at->second.c_str(), nullptr);
}

std::string number(double v) { return json_float(v, 17); }

// The shortest text that reads back as the same double, as GDAL reads a GeoTransform.
std::string plain_number(double v) { return shortest_double(v); }

void add(CfAttributes& a, const std::string& name, double v) { a.emplace_back(name, number(v)); }

void false_origin(CfAttributes& a, const Parameters& p)
{
    add(a, "false_easting", value(p, "x_0"));
    add(a, "false_northing", value(p, "y_0"));
}

// CF's name of the projection and its parameters; false where CF has no name for it.
bool projection(const Parameters& p, CfAttributes& a)
{
    // Without a proj key, no CF name is given and only the WKT and transform are written.
    const auto at = p.find("proj");
    if (at == p.end())
        return false;
    const std::string& proj = at->second;
    // Writes the origin's longitude under the name each case passes, then its latitude, for the
    // azimuthal and stereographic cases.
    const auto origin_at = [&](const char* longitude) {
        add(a, longitude, value(p, "lon_0"));
        add(a, "latitude_of_projection_origin", value(p, "lat_0"));
    };
    if (proj == "longlat") {
        a.emplace_back("grid_mapping_name", "\"latitude_longitude\"");
        return true;
    }
    // UTM's parameters are fixed apart from its zone: for zone 33 the central meridian is 33 * 6 -
    // 183 = 15, and a "+south" flag sets the false northing.
    if (proj == "utm") {
        const double zone = value(p, "zone");
        a.emplace_back("grid_mapping_name", "\"transverse_mercator\"");
        add(a, "scale_factor_at_central_meridian", 0.9996);
        add(a, "longitude_of_central_meridian", zone * 6 - 183);
        add(a, "latitude_of_projection_origin", 0);
        add(a, "false_easting", 500000);
        add(a, "false_northing", p.count("south") ? 10000000 : 0);
        return true;
    }
    // The cases from here on fall through to false_origin, which appends x_0 and y_0; longlat and
    // utm returned early and write no false origin.
    if (proj == "tmerc") {
        a.emplace_back("grid_mapping_name", "\"transverse_mercator\"");
        add(a, "scale_factor_at_central_meridian", value(p, "k_0", 1));
        add(a, "longitude_of_central_meridian", value(p, "lon_0"));
        add(a, "latitude_of_projection_origin", value(p, "lat_0"));
    } else if (proj == "aea" || proj == "lcc") {
        a.emplace_back("grid_mapping_name", proj == "aea" ? "\"albers_conical_equal_area\"" : "\"lambert_conformal_conic\"");
        // A missing lat_2 repeats lat_1, and then standard_parallel is one number rather than a
        // two-element array.
        const double lat_1 = value(p, "lat_1"), lat_2 = value(p, "lat_2", lat_1);
        a.emplace_back("standard_parallel", lat_1 == lat_2 ? number(lat_1) : "[" + number(lat_1) + "," + number(lat_2) + "]");
        add(a, "longitude_of_central_meridian", value(p, "lon_0"));
        add(a, "latitude_of_projection_origin", value(p, "lat_0"));
    } else if (proj == "merc") {
        a.emplace_back("grid_mapping_name", "\"mercator\"");
        add(a, "longitude_of_projection_origin", value(p, "lon_0"));
        add(a, "standard_parallel", value(p, "lat_ts"));
    } else if (proj == "stere" && std::fabs(value(p, "lat_0")) == 90 && p.count("lat_ts")) {
        a.emplace_back("grid_mapping_name", "\"polar_stereographic\"");
        add(a, "straight_vertical_longitude_from_pole", value(p, "lon_0"));
        add(a, "latitude_of_projection_origin", value(p, "lat_0"));
        add(a, "standard_parallel", value(p, "lat_ts"));
    } else if (proj == "stere") {
        a.emplace_back("grid_mapping_name", "\"stereographic\"");
        origin_at("longitude_of_projection_origin");
        add(a, "scale_factor_at_projection_origin", value(p, "k_0", 1));
    } else if (proj == "laea" || proj == "aeqd" || proj == "ortho" || proj == "nsper") {
        const char* name = proj == "laea" ? "\"lambert_azimuthal_equal_area\"" : proj == "aeqd" ? "\"azimuthal_equidistant\""
                           : proj == "ortho" ? "\"orthographic\"" : "\"vertical_perspective\"";
        a.emplace_back("grid_mapping_name", name);
        origin_at("longitude_of_projection_origin");
        if (proj == "nsper")
            add(a, "perspective_point_height", value(p, "h"));
    } else if (proj == "sinu") {
        a.emplace_back("grid_mapping_name", "\"sinusoidal\"");
        add(a, "longitude_of_central_meridian", value(p, "lon_0"));
    } else if (proj == "cea") {
        a.emplace_back("grid_mapping_name", "\"lambert_cylindrical_equal_area\"");
        add(a, "longitude_of_central_meridian", value(p, "lon_0"));
        add(a, "standard_parallel", value(p, "lat_ts"));
    } else if (proj == "omerc" && p.count("alpha")) {
        a.emplace_back("grid_mapping_name", "\"oblique_mercator\"");
        add(a, "azimuth_of_central_line", value(p, "alpha"));
        add(a, "latitude_of_projection_origin", value(p, "lat_0"));
        add(a, "longitude_of_projection_origin", value(p, "lonc"));
        add(a, "scale_factor_at_projection_origin", value(p, "k_0", 1));
    } else {
        return false;
    }
    false_origin(a, p);
    return true;
}

// The figure of the earth as CF names it: a sphere's radius, or the two axes.
void figure(const Parameters& p, CfAttributes& a)
{
    // A sphere's R wins over a and b; an ellipsoid with only one of its axes writes no figure.
    if (p.count("R")) {
        add(a, "earth_radius", value(p, "R"));
        return;
    }
    if (p.count("a") && p.count("b")) {
        add(a, "semi_major_axis", value(p, "a"));
        add(a, "semi_minor_axis", value(p, "b"));
    }
}

} // namespace

bool cf_grid_is_geographic(const GridReference& grid)
{
    // Geographic means the proj key is exactly "longlat"; a definition without proj counts as
    // projected.
    const Parameters p = proj_parameters(grid.proj);
    const auto at = p.find("proj");
    return at != p.end() && at->second == "longlat";
}

CfAttributes cf_grid_mapping_attributes(const GridReference& grid)
{
    CfAttributes a;
    // Both the WKT and a transform are needed, or the variable gets no attributes at all.
    if (grid.wkt.empty() || !grid.has_transform)
        return a;
    const Parameters p = proj_parameters(grid.proj);
    // The figure is written only under a CF projection name, so an unnamed projection carries only
    // its WKT and transform.
    if (projection(p, a))
        figure(p, a);
    a.emplace_back("crs_wkt", json_string(grid.wkt));
    a.emplace_back("spatial_ref", json_string(grid.wkt));
    std::string transform;
    // The six transform numbers are joined by single spaces into one JSON string.
    for (int i = 0; i < 6; ++i)
        transform += (i ? " " : "") + plain_number(grid.transform[i]);
    a.emplace_back("GeoTransform", json_string(transform));
    return a;
}

std::vector<double> cf_grid_centres(const GridReference& grid, bool x, long long count)
{
    // X starts at transform[0] and steps by transform[1]; Y starts at transform[3] and steps by
    // transform[5].
    const double start = grid.transform[x ? 0 : 3], step = grid.transform[x ? 1 : 5];
    std::vector<double> centres;
    centres.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (long long i = 0; i < count; ++i)
        centres.push_back(start + (static_cast<double>(i) + 0.5) * step);
    return centres;
}

CfAttributes cf_grid_axis_attributes(const GridReference& grid, bool x)
{
    // Geographic axes are in degrees east and north; every other grid's axes are in metres.
    if (cf_grid_is_geographic(grid))
        return {{"standard_name", x ? "\"longitude\"" : "\"latitude\""},
                {"long_name", x ? "\"longitude\"" : "\"latitude\""},
                {"axis", x ? "\"X\"" : "\"Y\""},
                {"units", x ? "\"degrees_east\"" : "\"degrees_north\""}};
    return {{"standard_name", x ? "\"projection_x_coordinate\"" : "\"projection_y_coordinate\""},
            {"long_name", x ? "\"x coordinate of projection\"" : "\"y coordinate of projection\""},
            {"axis", x ? "\"X\"" : "\"Y\""},
            {"units", "\"m\""}};
}
