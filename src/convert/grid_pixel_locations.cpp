#include "convert/grid_pixel_locations.h"

#include <cmath>
#include <limits>
#include <vector>

#include <HdfEosDef.h>

extern "C" {
#include <gctp/proj.h>
}

#include "core/grid_geolocation.h"

namespace {

constexpr double degrees_per_radian = 180.0 / 3.14159265358979323846;

double wrapped_longitude(double degrees)
{
    while (degrees > 180.0)
        degrees -= 360.0;
    while (degrees < -180.0)
        degrees += 360.0;
    return degrees;
}

// Where pixel (row, column) lies in projection coordinates, as the grid interface's GDij2ll puts it:
// rows and columns count from the upper left corner whatever the origin, and the point is the pixel's
// centre or, under corner registration, the pixel's corner the origin names.
struct PixelGrid {
    double x0, y0, dx, dy;
    PixelGrid(const GridGeolocation& g)
    {
        const bool right = g.origin == HDFE_GD_UR || g.origin == HDFE_GD_LR;
        const bool lower = g.origin == HDFE_GD_LL || g.origin == HDFE_GD_LR;
        const bool centre = g.registration == HDFE_CENTER;
        dx = (g.lower_right[0] - g.upper_left[0]) / g.columns;
        dy = (g.lower_right[1] - g.upper_left[1]) / g.rows;
        x0 = g.upper_left[0] + (centre ? 0.5 : right ? 1.0 : 0.0) * dx;
        y0 = g.upper_left[1] + (centre ? 0.5 : lower ? 1.0 : 0.0) * dy;
    }
    double x(int32 column) const { return x0 + column * dx; }
    double y(int32 row) const { return y0 + row * dy; }
};

} // namespace

Outcome write_grid_geolocation(const PlannedFile& file, OutputFile& output, std::uint64_t& nan_values,
                               const std::function<void()>& alive)
{
    GridGeolocation g;
    if (!unpack_grid_geolocation(file.geolocation, g) || g.rows <= 0 || g.columns <= 0)
        return Outcome::read_failed;
    const PixelGrid pixels(g);
    const bool geographic = g.projection == 0;
    const bool known = gctp_has_inverse(g.projection);
    long (*inverse[MAXPROJ + 1])(double, double, double*, double*) = {};
    if (known && !geographic) {
        long status = 0;
        char none[] = "";
        // GCTP's own set-up, with its own integer width: the sphere code -1 (parameters 1 and 2 give
        // the sphere or spheroid) and a southern UTM zone's sign reach it intact.
        inv_init(g.projection, g.zone, g.parameters.data(), g.spheroid, none, none, &status,
                 reinterpret_cast<long (**)()>(inverse));
        if (status != 0 || !inverse[g.projection])
            return Outcome::read_failed;
    }

    std::vector<double> row(static_cast<std::size_t>(g.columns));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int32 i = 0; i < g.rows; ++i) {
        for (int32 j = 0; j < g.columns; ++j) {
            double lon = nan, lat = nan;
            if (geographic) {
                lon = pixels.x(j), lat = pixels.y(i);
            } else if (known && inverse[g.projection](pixels.x(j), pixels.y(i), &lon, &lat) == 0 &&
                       std::isfinite(lon) && std::isfinite(lat)) {
                lon *= degrees_per_radian, lat *= degrees_per_radian;
            } else {
                lon = lat = nan;
            }
            const double value = g.latitude ? lat : wrapped_longitude(lon);
            row[static_cast<std::size_t>(j)] = value;
            if (std::isnan(value))
                ++nan_values;
        }
        const std::uint64_t offset = static_cast<std::uint64_t>(i) * row.size() * sizeof(double);
        if (!write_output(output, offset, row.data(), row.size() * sizeof(double)))
            return Outcome::write_failed;
        alive();
    }
    return Outcome::written;
}
