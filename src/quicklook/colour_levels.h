// The colours of a continuous quick-look: its shown values' percentiles, so that the colours spread
// over the values a picture holds however they are distributed (wrapped angles, a few rays' zenith).
#pragma once

#include <cstdint>

#include "quicklook/quicklook_state.h"

/// The number of colours of a continuous quick-look.
constexpr int colour_steps = 255;

/// Sets q.colour_levels from the image's pixels (nothing for categories, raster images, no image).
void settle_colour_levels(Quicklook& q);

/// The colour step (0 to colour_steps - 1) of the physical value `v`: its place among the levels,
/// the middle of the levels equal to it.
int colour_step(const Quicklook& q, double v);
