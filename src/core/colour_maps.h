// The colours of quick-looks and their legends: viridis for continuous values, a categorical palette.
#pragma once

#include <array>
#include <cstdint>

using Rgb = std::array<std::uint8_t, 3>;

/// Viridis at t in [0, 1] (clamped).
Rgb viridis(double t);

/// No more distinct values than this are shown as categories.
constexpr int max_categories = 16;

/// The colour of category `index` (0 to max_categories - 1), distinct from its neighbours.
Rgb category_colour(int index);

/// The colour of the `index`-th most frequent value of a field of bit fields or classes (0 to 11):
/// the categories' colours but their grey, which the other values take.
Rgb frequent_colour(int index);

/// The colour of the values of such a field beyond its most frequent ones.
constexpr Rgb other_values_grey = {{160, 160, 160}};
