#include "quicklook/colour_levels.h"

#include <algorithm>
#include <cmath>

#include "core/colour_maps.h"

namespace {

bool shown_as_categories(const Quicklook& q)
{
    return q.valid > 0 && !q.distinct.empty() && q.distinct.size() <= static_cast<std::size_t>(max_categories);
}

// The values at colour_steps percentiles of the ascending `values`, from the 2nd to the 98th.
std::vector<double> levels_of(const std::vector<double>& values)
{
    std::vector<double> levels(colour_steps);
    for (int i = 0; i < colour_steps; ++i) {
        const double fraction = 0.02 + 0.96 * i / (colour_steps - 1);
        levels[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(std::floor(fraction * static_cast<double>(values.size() - 1)))];
    }
    return levels;
}

std::size_t distinct_count(const std::vector<double>& ascending)
{
    std::size_t n = ascending.empty() ? 0 : 1;
    for (std::size_t i = 1; i < ascending.size(); ++i)
        n += ascending[i] != ascending[i - 1];
    return n;
}

} // namespace

void settle_colour_levels(Quicklook& q)
{
    q.colour_levels.clear();
    if (!q.image || q.raster || q.flags || shown_as_categories(q))
        return;
    // At most about 2^14 pixels are sorted: some 64 for each of the 255 levels, and cheap beside the
    // values.
    const std::size_t n = q.count.size();
    std::size_t filled = 0;
    for (std::size_t o = 0; o < n; ++o)
        filled += q.count[o] > 0;
    if (filled == 0)
        return;
    // A prime stride that does not divide the width samples every column alike.
    std::size_t stride = filled / 16384 + 1;
    const auto is_prime = [](std::size_t n) {
        for (std::size_t d = 2; d * d <= n; ++d)
            if (n % d == 0)
                return false;
        return n >= 2;
    };
    while (stride > 1 && (!is_prime(stride) || q.out_width % stride == 0))
        ++stride;
    std::vector<double> values;
    values.reserve(filled / stride + 1);
    // Every stride-th filled pixel from the first, counted down rather than a division per pixel.
    for (std::size_t o = 0, left = 1; o < n; ++o)
        if (q.count[o] > 0 && --left == 0) {
            left = stride;
            values.push_back(physical(q.rule, q.sum[o] / q.count[o]));
        }
    std::sort(values.begin(), values.end());
    q.colour_levels = levels_of(values);
    q.levels_of_distinct = false;
    // A few values that fill most pixels (a field of zeros with some aerosol, flags that are mostly
    // one value) leave the percentiles a handful of levels: the distinct values' own then spread the
    // colours, each value its share.
    const std::size_t levels = distinct_count(q.colour_levels);
    std::vector<double> distinct = values;
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (levels < std::min<std::size_t>(128, distinct.size() / 2)) {
        q.colour_levels = levels_of(distinct);
        q.levels_of_distinct = true;
    }
}

ColourSteps colour_steps_of(const Quicklook& q)
{
    ColourSteps steps;
    steps.levels = q.colour_levels.data();
    steps.count = static_cast<std::ptrdiff_t>(q.colour_levels.size());
    if (steps.count == 0)
        return steps;
    steps.low = q.colour_levels.front();
    const double span = q.colour_levels.back() - steps.low;
    steps.scale = span > 0 ? static_cast<double>(colour_buckets) / span : 0;
    steps.start.resize(colour_buckets);
    for (std::size_t b = 0; b < colour_buckets; ++b) {
        const double edge = steps.low + static_cast<double>(b) / steps.scale;
        steps.start[b] = static_cast<std::uint16_t>(
            steps.scale > 0 ? std::lower_bound(steps.levels, steps.levels + steps.count, edge) - steps.levels : 0);
    }
    return steps;
}

int colour_step(const ColourSteps& steps, double v)
{
    if (steps.count == 0)
        return 0;
    // From the first level at or above the bucket's lower edge, the few up to v.
    const double at = (v - steps.low) * steps.scale;
    const std::size_t b = at > 0 ? static_cast<std::size_t>(std::min(at, static_cast<double>(colour_buckets - 1))) : 0;
    std::ptrdiff_t low = steps.start.empty() ? 0 : steps.start[b];
    while (low > 0 && steps.levels[low - 1] >= v)   // v a rounding below the bucket's edge
        --low;
    while (low < steps.count && steps.levels[low] < v)
        ++low;
    std::ptrdiff_t high = low;
    if (low < steps.count && steps.levels[low] == v)
        high = std::upper_bound(steps.levels + low, steps.levels + steps.count, v) - steps.levels;
    return static_cast<int>(std::clamp<std::ptrdiff_t>((low + high) / 2, 0, colour_steps - 1));
}
