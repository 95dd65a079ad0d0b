/*
 * Maps values to colours for quick-looks: a continuous viridis ramp from a per-channel polynomial,
 * and a fixed categorical palette indexed by category or frequency rank.
 */
#include "core/colour_maps.h"

#include <algorithm>
#include <cmath>

namespace {

std::uint8_t byte(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

} // namespace

Rgb viridis(double t)
{
    // NaN and infinities map to the ramp's start, and everything else is clamped to 0..1.
    t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
    // A degree-6 polynomial fit of matplotlib's viridis table, per channel.
    static const double c[7][3] = {
        {0.2777273272234177, 0.005407344544966578, 0.3340998053353061},
        {0.1050930431085774, 1.404613529898575, 1.384590162594685},
        {-0.3308618287255563, 0.214847559468213, 0.09509516302823659},
        {-4.634230498983486, -5.799100973351585, -19.33244095627987},
        {6.228269936347081, 14.17993336680509, 56.69055260068105},
        {4.776384997670288, -13.74514537774601, -65.35303263337234},
        {-5.435455855934631, 4.645852612178535, 26.3124352495832},
    };
    Rgb rgb{};
    for (int k = 0; k < 3; ++k) {
        // Horner's rule from the highest coefficient down; byte then clamps each channel to 0..1
        // before scaling it to 0..255.
        double v = c[6][k];
        for (int i = 5; i >= 0; --i)
            v = c[i][k] + t * v;
        rgb[static_cast<std::size_t>(k)] = byte(v);
    }
    return rgb;
}

Rgb category_colour(int index)
{
    // Tableau 20's strong and light tones, alternating so that neighbouring values differ.
    static const Rgb colours[max_categories] = {
        {{31, 119, 180}}, {{255, 127, 14}}, {{44, 160, 44}}, {{214, 39, 40}}, {{148, 103, 189}}, {{140, 86, 75}},
        {{227, 119, 194}}, {{127, 127, 127}}, {{188, 189, 34}}, {{23, 190, 207}}, {{174, 199, 232}}, {{255, 187, 120}},
        {{152, 223, 138}}, {{255, 152, 150}}, {{197, 176, 213}}, {{219, 219, 141}},
    };
    // Out-of-range indexes take the nearest end of the palette.
    return colours[static_cast<std::size_t>(std::clamp(index, 0, max_categories - 1))];
}

Rgb frequent_colour(int index)
{
    const int k = std::clamp(index, 0, max_categories - 2);
    // Skips category 7, the grey that the other values take: ranks 0 to 6 keep their category, and
    // rank 7 takes category 8. Ranks are clamped to 0..14, so the last rank maps to category 15.
    return category_colour(k < 7 ? k : k + 1);
}
