// The colours of a continuous quick-look: its shown values' percentiles, so that the colours spread
// over the values a picture holds however they are distributed (wrapped angles, a few rays' zenith).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quicklook/quicklook_state.h"

/// The number of colours of a continuous quick-look.
constexpr int colour_steps = 255;

/// Sets q.colour_levels from the image's pixels (nothing for categories, raster images, no image).
void settle_colour_levels(Quicklook& q);

/// The levels of a quick-look ready for a search per pixel: for each of colour_buckets equal parts
/// of the levels' span, the first level at or above its lower end.
constexpr std::size_t colour_buckets = 1024;
struct ColourSteps {
    const double* levels = nullptr;
    std::ptrdiff_t count = 0;
    double low = 0, scale = 0;
    std::vector<std::uint16_t> start;
};

/// The search table of q.colour_levels (which must outlive it).
ColourSteps colour_steps_of(const Quicklook& q);

/// The colour step (0 to colour_steps - 1) of the physical value `v`: its place among the levels,
/// the middle of the levels equal to it.
int colour_step(const ColourSteps& steps, double v);
