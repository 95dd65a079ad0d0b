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

std::string number(double v) { return shortest_double(v); }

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

enum class Figure { ellipsoid, sphere, clarke1866 };

// Hotine Oblique Mercator as GCTP's omer: parameter 13 nonzero, form B (azimuth, parameter 4, of the
// central line through the centre longitude, parameter 5), else form A (the line through the points of
// parameters 9 to 12); scale factor parameter 3, centre latitude parameter 6. GCTP measures u from the
// centre, as PROJ does without +no_uoff, and rectifies by the azimuth, as PROJ does without +gamma.
bool oblique_mercator(const GridGeolocation& g, std::string& text, std::string& why)
{
    const double lat_0 = angle(g, 5);
    std::string line;
    if (g.parameters[12] != 0) {
        const double azimuth = angle(g, 3);
        // GCTP and PROJ take u's sign from the latitude alone only while the azimuth's cosine is positive.
        if (std::cos(azimuth * M_PI / 180) <= 0 || std::fabs(lat_0) < 1e-9 || std::fabs(std::fabs(lat_0) - 90) < 1e-9) {
            why = " with this azimuth and centre latitude";
            return false;
        }
        line = " +alpha=" + number(azimuth) + " +lonc=" + number(angle(g, 4));
    } else {
        const double lon_1 = angle(g, 8), lat_1 = angle(g, 9), lon_2 = angle(g, 10), lat_2 = angle(g, 11);
        // The cases GCTP refuses.
        if (std::fabs(lat_1 - lat_2) < 1e-9 || std::fabs(lat_1) < 1e-9 || std::fabs(std::fabs(lat_1) - 90) < 1e-9 ||
            std::fabs(std::fabs(lat_0) - 90) < 1e-9) {
            why = " with these points of the central line";
            return false;
        }
        line = " +lat_1=" + number(lat_1) + " +lon_1=" + number(lon_1) + " +lat_2=" + number(lat_2) +
               " +lon_2=" + number(lon_2);
    }
    text = "+proj=omerc +lat_0=" + number(lat_0) + line + " +k_0=" + number(g.parameters[2]) + false_origin(g);
    return true;
}

// Space Oblique Mercator: PROJ here has only the orbits of Landsat (lsat) and MISR (misrsom), each
// by its path. GCTP's orbit is parameter 13 zero: inclination (parameter 4), longitude of the ascending
// node (5) and period in minutes (9); otherwise Landsat satellite (3) and path (4). It maps when that orbit
// is one of PROJ's to well within a millisecond of arc. GCTP's sominv subtracts parameter 7 from the
// coordinate across the track and parameter 8 from the one along it (PROJ's y and x).
bool space_oblique_mercator(const GridGeolocation& g, std::string& text, std::string& why)
{
    double inclination = 0, period = 0, node = 0;
    if (g.parameters[12] == 0) {
        inclination = angle(g, 3), node = angle(g, 4), period = g.parameters[8];
    } else {
        if (!(std::fabs(g.parameters[2]) < 1e9) || !(std::fabs(g.parameters[3]) < 1e9)) {
            why = " for this satellite and path";
            return false;
        }
        const auto satellite = static_cast<long>(g.parameters[2]), path = static_cast<long>(g.parameters[3]);
        inclination = satellite < 4 ? 99.092 : 98.2;
        period = satellite < 4 ? 103.2669323 : 98.8841202;
        node = satellite < 4 ? 128.87 - 360.0 / 251.0 * static_cast<double>(path)
                             : 129.30 - 360.0 / 233.0 * static_cast<double>(path);
    }
    struct Orbit { const char* proj; double inclination, period, node_0; int paths; };
    static const Orbit orbits[] = {{"+proj=lsat +lsat=1", 99.092, 103.2669323, 128.87, 251},
                                   {"+proj=lsat +lsat=5", 98.2, 98.8841202, 129.30, 233},
                                   {"+proj=misrsom", 98.30382, 98.88, 129.3056, 233}};
    constexpr double close = 5e-7;   // degrees, minutes
    for (const Orbit& o : orbits) {
        if (std::fabs(inclination - o.inclination) > close || std::fabs(period - o.period) > close)
            continue;
        const double step = 360.0 / o.paths;
        const double turns = (o.node_0 - node) / step;
        const double path = std::round(turns);
        if (!(std::fabs(turns) < 1e9))
            break;
        const double off = std::remainder((turns - path) * step, 360.0);
        if (std::fabs(off) > close)
            continue;
        // Paths a whole orbit of paths apart are the same path.
        const long p = ((static_cast<long>(path) - 1) % o.paths + o.paths) % o.paths + 1;
        text = std::string(o.proj) + " +path=" + std::to_string(p) + " +x_0=" + number(g.parameters[7]) +
               " +y_0=" + number(g.parameters[6]);
        return true;
    }
    why = " for an orbit other than Landsat's and MISR's";
    return false;
}

// The projection part of the definition, and which figure of the earth GCTP's formulas use for it.
bool projection_part(const GridGeolocation& g, std::string& text, Figure& figure, std::string& why)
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
    case 20: figure = Figure::ellipsoid; return oblique_mercator(g, text, why);
    case 21: text = "+proj=robin" + centred(g); return true;
    case 22: figure = Figure::ellipsoid; return space_oblique_mercator(g, text, why);
    case 23: {
        // GCTP's Alaska conformal takes Clarke 1866's eccentricity whatever the spheroid, and its major
        // axis; PROJ's takes Clarke 1866 whole: the same only on that major axis.
        double a = 0, b = 0;
        if (!ellipsoid(g, a, b) || a != spheroids[0][0]) {
            why = " on a major axis other than Clarke 1866's";
            return false;
        }
        text = "+proj=alsk" + false_origin(g), figure = Figure::clarke1866;
        return true;
    }
    case 24: text = "+proj=igh"; return true;
    case 25: text = "+proj=moll" + centred(g); return true;
    case 27: text = "+proj=hammer" + centred(g); return true;
    case 28: text = "+proj=wag4" + centred(g); return true;
    case 29: text = "+proj=wag7" + centred(g); return true;
    case 30:
        // Shape m and n (parameters 3 and 4), angle theta (parameter 9). GCTP's forward adds the false
        // easting to y and the northing to x, its inverse (the grid interface's pixel positions) as usual.
        if (!(g.parameters[2] > 0) || !(g.parameters[3] > 0)) {
            why = " unless its m and n are positive";
            return false;
        }
        text = "+proj=oea +m=" + number(g.parameters[2]) + " +n=" + number(g.parameters[3]) + " +theta=" +
               number(angle(g, 8)) + centred_at(g);
        return true;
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
    std::string why;   // what PROJ lacks when it has the projection itself
    if (!projection_part(g, text, figure, why)) {
        note = called + " has no PROJ definition here" + why + ": no spatial reference and no geotransform.";
        return {};
    }
    double a = 0, b = 0;
    if (figure == Figure::sphere ? !sphere(g, a) : !ellipsoid(g, a, b)) {
        note = called + ": sphere code " + std::to_string(g.spheroid) + " is unknown: no spatial reference.";
        return {};
    }
    if (figure == Figure::clarke1866)
        a = spheroids[0][0], b = spheroids[0][1];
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
