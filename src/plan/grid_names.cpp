/*
 * Turns the numeric projection, spheroid and origin codes a grid reports into the names shown in
 * its projection report and JSON. Any code not in the tables gets a fixed fallback name.
 */
#include "plan/grid_names.h"

#include <cmath>

const char* projection_name(int32 code)
{
    // Codes that are not listed, negative ones included, fall to the default name.
    switch (code) {
    case 0: return "Geographic";
    case 1: return "Universal Transversal Mercator";
    case 4: return "Lambert Conformal Conic";
    case 6: return "Polar Stereographic";
    case 7: return "Polyconic";
    case 9: return "Transverse Mercator";
    case 11: return "Lambert Azimuthal Equal Area";
    case 20: return "Hotine Oblique Mercator";
    case 22: return "Space Oblique Mercator";
    case 24: return "Interrupted Goode's Homolosine";
    case 99: return "Integerized Sinusoidal Projection";
    default: return "Unknown projection type";
    }
}

const char* spheroid_name(int32 code)
{
    // The table is indexed directly by the spheroid code, so the order of the twenty names is the
    // code order.
    static constexpr const char* names[] = {
        "Clarke 1866",         "Clarke 1880",      "Bessel",         "International 1967",
        "International 1909",  "WGS 72",           "Everest",        "WGS 66",
        "GRS 1980",            "Airy",             "Modified Airy",  "Modified Everest",
        "WGS 84",              "Southeast Asia",   "Austrailian National", "Krassovsky",
        "Hough",               "Mercury 1960",     "Modified Mercury 1968", "Sphere of Radius 6370997m",
    };
    // A negative code, or one past 19, would index outside the table.
    if (code < 0 || code > 19)
        return "Unknown Spheroid Code";
    return names[code];
}

const char* origin_name(int32 code)
{
    switch (code) {
    case 0: return "Upper Left";
    case 1: return "Upper Right";
    case 2: return "Lower Left";
    case 3: return "Lower Right";
    default: return "Unknown origin code";
    }
}
