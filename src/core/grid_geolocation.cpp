/*
 * Converts a grid's geolocation to and from a flat list of 25 doubles and names GCTP projection
 * codes. It also tells which codes have an inverse and turns packed degrees-minutes-seconds into
 * decimal degrees. Packing and unpacking share one fixed layout.
 */
#include "core/grid_geolocation.h"

#include <cmath>

namespace {

// Index 0 is the latitude flag, 1 to 3 projection, zone and spheroid, 4 to 16 the parameters, 17
// to 20 the corners, 21 and 22 origin and registration, 23 and 24 rows and columns.
constexpr std::size_t packed_size = 1 + 3 + 13 + 4 + 2 + 2;

// The highest projection code GCTP 2.0 has an inverse for (Oblated Equal Area).
constexpr int32 last_gctp_code = 30;

} // namespace

std::vector<double> pack_grid_geolocation(const GridGeolocation& g)
{
    std::vector<double> v = {g.latitude ? 1.0 : 0.0, static_cast<double>(g.projection), static_cast<double>(g.zone),
                             static_cast<double>(g.spheroid)};
    v.insert(v.end(), g.parameters.begin(), g.parameters.end());
    v.insert(v.end(), {g.upper_left[0], g.upper_left[1], g.lower_right[0], g.lower_right[1],
                       static_cast<double>(g.origin), static_cast<double>(g.registration),
                       static_cast<double>(g.rows), static_cast<double>(g.columns)});
    return v;
}

bool unpack_grid_geolocation(const std::vector<double>& v, GridGeolocation& g)
{
    if (v.size() != packed_size || g.parameters.size() != 13)
        return false;
    // Each number cast to int32 must be finite and within int32's range; fractions are truncated
    // by the casts.
    for (double x : {v[1], v[2], v[3], v[21], v[22], v[23], v[24]})
        if (!std::isfinite(x) || std::fabs(x) > 2147483647.0)
            return false;
    g.latitude = v[0] != 0;
    g.projection = static_cast<int32>(v[1]);
    g.zone = static_cast<int32>(v[2]);
    g.spheroid = static_cast<int32>(v[3]);
    g.parameters.assign(v.begin() + 4, v.begin() + 17);
    g.upper_left[0] = v[17], g.upper_left[1] = v[18], g.lower_right[0] = v[19], g.lower_right[1] = v[20];
    g.origin = static_cast<int32>(v[21]);
    g.registration = static_cast<int32>(v[22]);
    g.rows = static_cast<int32>(v[23]);
    g.columns = static_cast<int32>(v[24]);
    // Negative rows or columns are refused only after g is filled, so a false return here leaves g
    // changed.
    return g.rows >= 0 && g.columns >= 0;
}

std::string gctp_projection_name(int32 code)
{
    static const char* const names[] = {
        "Geographic", "Universal Transverse Mercator", "State Plane Coordinates", "Albers Conical Equal Area",
        "Lambert Conformal Conic", "Mercator", "Polar Stereographic", "Polyconic", "Equidistant Conic",
        "Transverse Mercator", "Stereographic", "Lambert Azimuthal Equal Area", "Azimuthal Equidistant",
        "Gnomonic", "Orthographic", "General Vertical Near-Side Perspective", "Sinusoidal", "Equirectangular",
        "Miller Cylindrical", "Van der Grinten", "Hotine Oblique Mercator", "Robinson", "Space Oblique Mercator",
        "Alaska Conformal", "Interrupted Goode Homolosine", "Mollweide", "Interrupted Mollweide", "Hammer",
        "Wagner IV", "Wagner VII", "Oblated Equal Area", "Integerized Sinusoidal"};
    // Codes 0 to 31 index the table directly.
    if (code >= 0 && code < static_cast<int32>(sizeof names / sizeof names[0]))
        return names[code];
    if (code == 97)
        return "Cylindrical Equal Area";
    if (code == 98)
        return "Behrmann";
    // The grid interface numbers Integerized Sinusoidal 99 (GCTP's own 99 is a user's projection).
    if (code == 99)
        return "Integerized Sinusoidal";
    // Any other code, negative ones included, gets an empty name.
    return {};
}

// Codes 31 and 97 to 99 have names but count as having no inverse.
bool gctp_has_inverse(int32 code) { return code >= 0 && code <= last_gctp_code; }

std::string missing_inverse_note(int32 code)
{
    if (gctp_has_inverse(code))
        return {};
    // Example: code 99 gives "Projection 99 (Integerized Sinusoidal) has no inverse in GCTP: every
    // value is NaN."; an unnamed code leaves the parentheses empty.
    return "Projection " + std::to_string(code) + " (" + gctp_projection_name(code) +
           ") has no inverse in GCTP: every value is NaN.";
}

double packed_dms_to_degrees(double packed)
{
    // Truncation in floating point carries the sign into every part and cannot overflow.
    const double degrees = std::trunc(packed / 1000000.0);
    const double minutes = std::trunc(packed / 1000.0 - degrees * 1000.0);
    const double seconds = packed - degrees * 1000000.0 - minutes * 1000.0;
    // Example: 45030030.5 gives degrees 45, minutes 30 and seconds 30.5, so 45.5084722;
    // -45030030.5 gives -45, -30 and -30.5, so -45.5084722.
    return degrees + (seconds / 3600.0 + minutes / 60.0);
}
