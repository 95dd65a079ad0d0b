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
    if (!q.image || q.raster || shown_as_categories(q))
        return;
    // At most about 2^16 pixels are sorted: enough for 255 levels, and cheap beside the values.
    const std::size_t n = q.count.size();
    std::size_t filled = 0;
    for (std::size_t o = 0; o < n; ++o)
        filled += q.count[o] > 0;
    if (filled == 0)
        return;
    const std::size_t stride = filled / 65536 + 1;
    std::vector<double> values;
    values.reserve(filled / stride + 1);
    for (std::size_t o = 0, k = 0; o < n; ++o)
        if (q.count[o] > 0 && k++ % stride == 0)
            values.push_back(physical(q.rule, q.sum[o] / q.count[o]));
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

int colour_step(const Quicklook& q, double v)
{
    const auto& levels = q.colour_levels;
    const auto low = std::lower_bound(levels.begin(), levels.end(), v) - levels.begin();
    const auto high = std::upper_bound(levels.begin(), levels.end(), v) - levels.begin();
    return static_cast<int>(std::clamp<std::ptrdiff_t>((low + high) / 2, 0, colour_steps - 1));
}
