// Turning what a quick-look gathered into its colours, its PNG and its statistics.
#include <algorithm>
#include <cmath>

#include "convert/png_writer.h"
#include "convert/quicklook.h"
#include "core/colour_maps.h"
#include "core/json.h"

namespace {

std::string number(double v) { return json_float(v, 17); }

// The colouring shared by the PNG and its JSON description. Both call choose_colours on the same
// Quicklook, so the image and the JSON report the same kind and range.
struct Colours {
    const char* kind = "viridis";   // viridis, categories, palette, rgb, gray
    double low = 0, high = 0;       // physical values at either end of the colour bar
    // Null when the range came from neither a valid range nor percentiles, that is, for rasters,
    // categories, or a field without samples.
    const char* range_from = nullptr;
    std::vector<double> categories; // stored values, ascending
};

// Cases are tried in order: raster, then categories when the distinct stored values fit
// max_categories, then the rule's valid range, then the 2nd and 98th percentiles of the samples.
// Failing all of these, the result is viridis with low = high = 0, which pixels draws at
// mid-scale.
Colours choose_colours(const Quicklook& q)
{
    Colours c;
    if (q.raster) {
        // One component with a 768-byte palette, i.e. 256 entries of three bytes, uses the
        // palette; three or more components are shown as RGB.
        c.kind = q.components >= 3 ? "rgb" : q.palette.size() == 768 && q.components == 1 ? "palette" : "gray";
        c.low = q.minimum, c.high = q.maximum;
        return c;
    }
    if (q.valid > 0 && !q.distinct.empty() && q.distinct.size() <= static_cast<std::size_t>(max_categories)) {
        c.kind = "categories";
        c.categories = q.distinct;
        std::sort(c.categories.begin(), c.categories.end());
        return c;
    }
    if (q.rule.has_range) {
        // The ends are reordered after conversion, so low <= high whichever way physical maps
        // them.
        const double a = physical(q.rule, q.rule.valid_min), b = physical(q.rule, q.rule.valid_max);
        c.low = std::min(a, b), c.high = std::max(a, b);
        c.range_from = "valid_range";
    } else if (!q.samples.empty()) {
        std::vector<float> s = q.samples;
        const auto at = [&s](double fraction) {
            // Nearest rank rounded down: with 101 samples, 0.02 gives k = 2 and 0.98 gives k = 98.
            // nth_element reorders the local copy, which the second call can reuse.
            const std::size_t k = static_cast<std::size_t>(std::floor(fraction * static_cast<double>(s.size() - 1)));
            std::nth_element(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(k), s.end());
            return static_cast<double>(s[k]);
        };
        const double a = physical(q.rule, at(0.02)), b = physical(q.rule, at(0.98));
        c.low = std::min(a, b), c.high = std::max(a, b);
        c.range_from = "percentiles";
    }
    return c;
}

// Viridis at 1024 steps: finer than the eye tells apart, and no polynomial per pixel.
const std::vector<Rgb>& viridis_steps()
{
    static const std::vector<Rgb> steps = [] {
        std::vector<Rgb> v(1024);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = viridis(static_cast<double>(i) / static_cast<double>(v.size() - 1));
        return v;
    }();
    return steps;
}

// The buffer starts all zero, so each pixel skipped below stays fully transparent.
std::vector<std::uint8_t> pixels(const Quicklook& q, const Colours& c)
{
    const std::vector<Rgb>& steps = viridis_steps();
    const std::size_t n = static_cast<std::size_t>(q.out_width * q.out_height);
    std::vector<std::uint8_t> rgba(n * 4, 0);
    // With no positive span, every value maps to the middle of the scale (t = 0.5).
    const double span = c.high > c.low ? c.high - c.low : 0;
    const auto gray = [&](double v) {
        const double t = span > 0 ? (v - c.low) / span : 0.5;
        // For example, low 0, high 10 and v = 2.5 give t = 0.25 and a grey of lround(63.75) = 64.
        return static_cast<std::uint8_t>(std::lround(std::clamp(t, 0.0, 1.0) * 255));
    };
    for (std::size_t o = 0; o < n; ++o) {
        Rgb rgb{};
        if (q.raster) {
            // In the raster case there are three floats per output pixel; a NaN in the first marks
            // a pixel without a value.
            const float* v = &q.first[o * 3];
            if (std::isnan(v[0]))
                continue;
            if (std::string(c.kind) == "rgb") {
                for (int k = 0; k < 3; ++k)
                    rgb[static_cast<std::size_t>(k)] = q.element == 1 ? static_cast<std::uint8_t>(v[k]) : gray(v[k]);
            } else if (std::string(c.kind) == "palette") {
                // The index is clamped into the palette: a value of 300 becomes entry 255, bytes
                // 765 to 767.
                const std::size_t i = static_cast<std::size_t>(std::clamp(v[0], 0.0f, 255.0f)) * 3;
                rgb = {q.palette[i], q.palette[i + 1], q.palette[i + 2]};
            } else {
                // When q.element is 1 the value is cast straight to a byte; otherwise it is
                // stretched between low and high.
                const std::uint8_t g = q.element == 1 ? static_cast<std::uint8_t>(v[0]) : gray(v[0]);
                rgb = {g, g, g};
            }
        } else {
            if (q.count[o] == 0)
                continue;   // every value of the block is fill or invalid: transparent
            if (!c.categories.empty()) {
                // The colour index is the value's position in the sorted categories, the same
                // order the JSON lists them in. With {1,5,9}, a value of 5 takes colour 1.
                const auto at = std::lower_bound(c.categories.begin(), c.categories.end(), static_cast<double>(q.first[o]));
                rgb = category_colour(static_cast<int>(at - c.categories.begin()));
            } else {
                const double mean = physical(q.rule, q.sum[o] / q.count[o]);
                const double t = span > 0 ? std::clamp((mean - c.low) / span, 0.0, 1.0) : 0.5;
                // Rounds to the nearest of the 1024 steps: t = 0.5 gives index 512.
                rgb = steps[static_cast<std::size_t>(t * static_cast<double>(steps.size() - 1) + 0.5)];
            }
        }
        std::copy(rgb.begin(), rgb.end(), rgba.begin() + static_cast<std::ptrdiff_t>(o * 4));
        // Alpha is set only for pixels that got a colour.
        rgba[o * 4 + 3] = 255;
    }
    return rgba;
}

} // namespace

std::string quicklook_png(const Quicklook& q)
{
    // An empty string, not a PNG, when the quick-look is inactive or no image was gathered.
    if (!q.active || !q.image)
        return {};
    return encode_png(pixels(q, choose_colours(q)), static_cast<std::uint32_t>(q.out_width),
                      static_cast<std::uint32_t>(q.out_height));
}

std::string quicklook_json(const Quicklook& q, const std::string& png_name)
{
    if (!q.active)
        return "null";
    const Colours c = choose_colours(q);
    std::string categories = "null";
    if (!c.categories.empty()) {
        categories = "[";
        for (std::size_t i = 0; i < c.categories.size(); ++i)
            categories += (i ? "," : "") + number(c.categories[i]);
        categories += "]";
    }
    const bool any = q.valid > 0;
    // Minimum and maximum are converted, then reordered, so a conversion that reverses order still
    // reports minimum <= maximum.
    const double a = physical(q.rule, q.minimum), b = physical(q.rule, q.maximum);
    // colour_range is written for rasters and for ranges from valid_range or percentiles; pixels
    // is given as height then width.
    return json_object({
        json_member("quicklook", png_name.empty() ? "null" : json_string(png_name)),
        json_member("valid", std::to_string(q.valid)),
        json_member("fills", std::to_string(q.fills)),
        json_member("invalid", std::to_string(q.invalid)),
        json_member("minimum", any ? number(std::min(a, b)) : "null"),
        json_member("maximum", any ? number(std::max(a, b)) : "null"),
        json_member("mean", any ? number(physical(q.rule, q.total / static_cast<double>(q.valid))) : "null"),
        json_member("colours", json_string(c.kind)),
        json_member("colour_range", c.range_from || q.raster ? "[" + number(c.low) + "," + number(c.high) + "]" : "null"),
        json_member("range_from", c.range_from ? json_string(c.range_from) : "null"),
        json_member("categories", categories),
        json_member("block", std::to_string(q.block)),
        json_member("pixels", "[" + std::to_string(q.out_height) + "," + std::to_string(q.out_width) + "]"),
        json_member("convention", json_string(convention_name(q.rule.convention))),
    });
}
