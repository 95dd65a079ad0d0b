#include "core/grid_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include "core/format.h"
#include "core/proj_library.h"

namespace {

// GCTP's spheroids by code: semi-major and semi-minor axes, as its sphdz hands them out.
constexpr double spheroids[][2] = {
    {6378206.4, 6356583.8},       {6378249.145, 6356514.86955},  {6377397.155, 6356078.96284},
    {6378157.5, 6356772.2},       {6378388.0, 6356911.94613},    {6378135.0, 6356750.519915},
    {6377276.3452, 6356075.4133}, {6378145.0, 6356759.769356},   {6378137.0, 6356752.31414},
    {6377563.396, 6356256.91},    {6377304.063, 6356103.039},    {6377340.189, 6356034.448},
    {6378137.0, 6356752.314245},  {6378155.0, 6356773.3205},     {6378160.0, 6356774.719},
    {6378245.0, 6356863.0188},    {6378270.0, 6356794.343479},   {6378166.0, 6356784.283666},
    {6378150.0, 6356768.337303},  {6370997.0, 6370997.0},        {6377483.865, 6356165.382966},
    {6377298.556, 6356097.571445}, {6377301.243, 6356100.228368}, {6377295.664, 6356094.667915},
    {6377304.063, 6356103.038993}, {6377309.613, 6356108.570542}, {6378388.0, 6356911.946128},
    {6378200.0, 6356818.169},     {6378160.0, 6356774.504086},   {6378160.0, 6356774.719},
    {6378165.0, 6356783.287},
};
constexpr int32 spheroid_count = sizeof spheroids / sizeof spheroids[0];
// The sphere GCTP's spherical formulas use whenever the sphere code names a spheroid.
constexpr double normal_sphere = 6370997.0;

// The shortest text that reads back as the same double.
std::string number(double v)
{
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
        return format("%.0f", v);
    for (int digits = 1; digits < 17; ++digits) {
        const std::string text = format("%.*g", digits, v);
        if (std::strtod(text.c_str(), nullptr) == v)
            return text;
    }
    return format("%.17g", v);
}

// The semi-major and semi-minor axes GCTP's ellipsoidal formulas use (sphdz): a spheroid code from its
// table, or, for a negative code, parameter 1 as the major axis and parameter 2 as the minor axis (above 1)
// or the eccentricity squared (up to 1; 0 for a sphere).
bool ellipsoid(const GridGeolocation& g, double& a, double& b)
{
    if (g.spheroid >= 0) {
        if (g.spheroid >= spheroid_count)
            return false;
        a = spheroids[g.spheroid][0], b = spheroids[g.spheroid][1];
        return true;
    }
    const double major = std::fabs(g.parameters[0]), minor = std::fabs(g.parameters[1]);
    if (major > 0) {
        a = major;
        b = minor > 1 ? minor : minor > 0 ? std::sqrt(1 - minor) * major : major;
    } else if (minor > 0) {
        a = spheroids[0][0], b = spheroids[0][1];
    } else {
        a = b = normal_sphere;
    }
    return true;
}

// The radius GCTP's spherical formulas use.
bool sphere(const GridGeolocation& g, double& radius)
{
    if (g.spheroid >= 0) {
        radius = normal_sphere;
        return g.spheroid < spheroid_count;
    }
    const double major = std::fabs(g.parameters[0]), minor = std::fabs(g.parameters[1]);
    radius = major > 0 ? major : minor > 0 ? spheroids[0][0] : normal_sphere;
    return true;
}

std::string shape_of(double a, double b) { return a == b ? " +R=" + number(a) : " +a=" + number(a) + " +b=" + number(b); }

double angle(const GridGeolocation& g, int i) { return packed_dms_to_degrees(g.parameters[static_cast<std::size_t>(i)]); }

std::string false_origin(const GridGeolocation& g)
{
    return " +x_0=" + number(g.parameters[6]) + " +y_0=" + number(g.parameters[7]);
}

// Centre longitude (parameter 5) and the false easting and northing.
std::string centred(const GridGeolocation& g) { return " +lon_0=" + number(angle(g, 4)) + false_origin(g); }

// Centre longitude and latitude (parameters 5 and 6).
std::string centred_at(const GridGeolocation& g) { return " +lat_0=" + number(angle(g, 5)) + centred(g); }

enum class Figure { ellipsoid, sphere };

// The projection part of the definition, and which figure of the earth GCTP's formulas use for it.
bool projection_part(const GridGeolocation& g, std::string& text, Figure& figure)
{
    figure = Figure::sphere;
    switch (g.projection) {
    case 0: text = "+proj=longlat", figure = Figure::ellipsoid; return true;
    case 1: {
        int32 zone = g.zone;
        if (zone == 0) {   // GCTP takes the zone from a longitude and latitude in parameters 1 and 2
            const double lon = angle(g, 0), lat = angle(g, 1);
            zone = static_cast<int32>(std::floor((lon + 180.0) / 6.0)) + 1;
            zone = lat < 0 ? -zone : zone;
        }
        if (zone == 0 || std::abs(zone) > 60)
            return false;
        text = "+proj=utm +zone=" + std::to_string(std::abs(zone)) + (zone < 0 ? " +south" : "");
        figure = Figure::ellipsoid;
        return true;
    }
    case 3:
    case 4:
        text = std::string(g.projection == 3 ? "+proj=aea" : "+proj=lcc") + " +lat_1=" + number(angle(g, 2)) +
               " +lat_2=" + number(angle(g, 3)) + centred_at(g);
        figure = Figure::ellipsoid;
        return true;
    case 5:
        text = "+proj=merc +lat_ts=" + number(angle(g, 5)) + centred(g), figure = Figure::ellipsoid;
        return true;
    case 6: {
        const double true_scale = angle(g, 5);
        text = std::string("+proj=stere +lat_0=") + (true_scale < 0 ? "-90" : "90") + " +lat_ts=" + number(true_scale) +
               centred(g);
        figure = Figure::ellipsoid;
        return true;
    }
    case 7: text = "+proj=poly" + centred_at(g), figure = Figure::ellipsoid; return true;
    case 8: {
        // Parameter 9 zero: one standard parallel (parameter 3); otherwise two (3 and 4).
        const bool one = g.parameters[8] == 0;
        text = "+proj=eqdc +lat_1=" + number(angle(g, 2)) + " +lat_2=" + number(angle(g, one ? 2 : 3)) + centred_at(g);
        figure = Figure::ellipsoid;
        return true;
    }
    case 9:
        text = "+proj=tmerc +k_0=" + number(g.parameters[2]) + centred_at(g), figure = Figure::ellipsoid;
        return true;
    case 10: text = "+proj=stere" + centred_at(g); return true;
    case 11: text = "+proj=laea" + centred_at(g); return true;
    case 12: text = "+proj=aeqd" + centred_at(g); return true;
    case 13: text = "+proj=gnom" + centred_at(g); return true;
    case 14: text = "+proj=ortho" + centred_at(g); return true;
    case 15: text = "+proj=nsper +h=" + number(g.parameters[2]) + centred_at(g); return true;
    case 16: text = "+proj=sinu" + centred(g); return true;
    case 17: text = "+proj=eqc +lat_ts=" + number(angle(g, 5)) + centred(g); return true;
    case 18: text = "+proj=mill" + centred(g); return true;
    case 19: text = "+proj=vandg" + centred(g); return true;
    case 21: text = "+proj=robin" + centred(g); return true;
    case 24: text = "+proj=igh"; return true;
    case 25: text = "+proj=moll" + centred(g); return true;
    case 27: text = "+proj=hammer" + centred(g); return true;
    case 28: text = "+proj=wag4" + centred(g); return true;
    case 29: text = "+proj=wag7" + centred(g); return true;
    case 97:
    case 98:
        text = "+proj=cea +lat_ts=" + number(angle(g, 5)) + centred(g), figure = Figure::ellipsoid;
        return true;
    default: return false;
    }
}

} // namespace

std::string gctp_proj_definition(const GridGeolocation& g, std::string& note)
{
    note.clear();
    std::string text;
    Figure figure = Figure::ellipsoid;
    const std::string name = gctp_projection_name(g.projection);
    const std::string called = "Projection " + std::to_string(g.projection) + (name.empty() ? "" : " (" + name + ")");
    if (!projection_part(g, text, figure)) {
        note = called + " has no PROJ definition here: no spatial reference and no geotransform.";
        return {};
    }
    double a = 0, b = 0;
    if (figure == Figure::sphere ? !sphere(g, a) : !ellipsoid(g, a, b)) {
        note = called + ": sphere code " + std::to_string(g.spheroid) + " is unknown: no spatial reference.";
        return {};
    }
    return text + (figure == Figure::sphere ? shape_of(a, a) : shape_of(a, b)) + " +no_defs +type=crs";
}

std::string proj_wkt(const std::string& definition)
{
    const ProjLibrary proj;
    if (!proj.loaded())
        return {};
    PJ_CONTEXT* context = proj.context_create();
    if (!context)
        return {};
    proj.log_level(context, PJ_LOG_NONE);
    proj.log_func(context, nullptr, [](void*, int, const char*) {});   // nothing to standard error
    // A definition of our own needs nothing from PROJ's database, and opening it costs tens of
    // milliseconds per process: the search finds none.
    const char* nowhere[] = {"/nonexistent/hdfraw-no-proj-data"};
    proj.set_search_paths(context, 1, nowhere);
    std::string text;
    if (PJ* crs = proj.create(context, definition.c_str())) {
        for (PJ_WKT_TYPE type : {PJ_WKT1_GDAL, PJ_WKT2_2019}) {
            const char* options[] = {"MULTILINE=NO", nullptr};
            if (const char* wkt = proj.as_wkt(context, crs, type, options)) {
                text = wkt;
                break;
            }
        }
        proj.destroy(crs);
    }
    proj.context_destroy(context);
    return text;
}

bool grid_transform(const GridGeolocation& g, double transform[6])
{
    if (g.rows <= 0 || g.columns <= 0)
        return false;
    const double dx = (g.lower_right[0] - g.upper_left[0]) / g.columns;
    const double dy = (g.lower_right[1] - g.upper_left[1]) / g.rows;
    if (!std::isfinite(dx) || !std::isfinite(dy) || dx == 0 || dy == 0 || !std::isfinite(g.upper_left[0]) ||
        !std::isfinite(g.upper_left[1]))
        return false;
    const double t[6] = {g.upper_left[0], dx, 0, g.upper_left[1], 0, dy};
    std::copy(t, t + 6, transform);
    return true;
}

std::string grid_reference_note(const GridGeolocation& g)
{
    std::string note;
    double transform[6];
    if (gctp_proj_definition(g, note).empty())
        return note;
    return grid_transform(g, transform) ? "" : "The grid's corners give no extent: no geotransform.";
}

GridReference grid_reference(const GridGeolocation& g)
{
    GridReference r;
    r.proj = gctp_proj_definition(g, r.note);
    if (r.proj.empty())
        return r;
    r.wkt = proj_wkt(r.proj);
    if (r.wkt.empty()) {
        r.note = "PROJ (" + std::string(proj_library_name()) + ") cannot be loaded or rejects the definition " + r.proj +
                 ": no spatial reference and no geotransform.";
        return r;
    }
    r.has_transform = grid_transform(g, r.transform);
    if (!r.has_transform)
        r.note = "The grid's corners give no extent: no geotransform.";
    return r;
}
