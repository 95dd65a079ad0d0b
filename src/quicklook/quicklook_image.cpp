#include "quicklook/quicklook_image.h"

// Turning what a quick-look gathered into its colours, its PNG and its statistics.
#include <algorithm>
#include <cmath>

#include "core/colour_maps.h"
#include "core/hdf_libraries.h"
#include "core/json.h"
#include "quicklook/colour_levels.h"
#include "quicklook/frequent_values.h"
#include "quicklook/png_writer.h"

namespace {

std::string number(double v) { return json_float(v, 17); }

// An integer field's unscaled extremes as JSON integers, so that the page shows a date of 19970701
// whole; everything else as floats.
std::string extreme(const Quicklook& q, double v)
{
    const int32 t = q.number_type;
    const bool integer = t == DFNT_UCHAR8 || t == DFNT_INT8 || t == DFNT_UINT8 || t == DFNT_INT16 ||
                         t == DFNT_UINT16 || t == DFNT_INT32 || t == DFNT_UINT32;
    if (integer && !q.rule.scaled && std::fabs(v) < 9.007199254740992e15 && v == std::floor(v))
        return std::to_string(static_cast<long long>(v));
    return number(v);
}

struct Colours {
    const char* kind = "viridis";   // viridis, categories, frequent, palette, rgb, gray
    double low = 0, high = 0;       // physical values at either end of the colour bar
    const char* range_from = nullptr;
    std::vector<double> categories; // stored values, ascending
};

Colours choose_colours(const Quicklook& q)
{
    Colours c;
    if (q.raster) {
        c.kind = q.components >= 3 ? "rgb" : q.palette.size() == 768 && q.components == 1 ? "palette" : "gray";
        c.low = q.minimum, c.high = q.maximum;
        return c;
    }
    if (q.flags) {
        c.kind = "frequent";   // the most frequent values in colours of their own, the rest grey
        return c;
    }
    if (q.valid > 0 && !q.distinct.empty() && q.distinct.size() <= static_cast<std::size_t>(max_categories)) {
        c.kind = "categories";
        c.categories = q.distinct;
        std::sort(c.categories.begin(), c.categories.end());
        return c;
    }
    // The shown values' own spread, whatever valid_range admits: a range of -90 to 90 over latitudes
    // of 41 to 63 degrees would give the whole image one colour.
    if (!q.colour_levels.empty()) {
        c.low = q.colour_levels.front(), c.high = q.colour_levels.back();
        c.range_from = q.levels_of_distinct ? "distinct_values" : "percentiles";
    }
    return c;
}

// The quick-look as palette indexes; index 0 is transparent wherever a palette of the program's own
// is used (fill, invalid values, blocks without a valid value).
struct Indexed {
    std::vector<std::uint8_t> pixels;
    std::vector<Rgb> palette;
    bool first_transparent = true;
};

Indexed indexed_pixels(const Quicklook& q, const Colours& c)
{
    const std::size_t n = static_cast<std::size_t>(q.out_width * q.out_height);
    Indexed image;
    image.pixels.assign(n, 0);
    const std::string kind = c.kind;
    const double span = c.high > c.low ? c.high - c.low : 0;
    // 0 to 254 for the position of v between the ends of the colour range.
    const auto step = [&](double v) {
        const double t = span > 0 ? std::clamp((v - c.low) / span, 0.0, 1.0) : 0.5;
        return static_cast<std::uint8_t>(t * 254 + 0.5);   // rounded: t is never negative
    };
    if (q.raster) {
        // An image's own palette, or grey levels; every pixel is shown.
        image.first_transparent = false;
        for (int i = 0; i < 256; ++i) {
            const std::uint8_t g = static_cast<std::uint8_t>(i);
            image.palette.push_back(kind == "palette" ? Rgb{q.palette[i * 3], q.palette[i * 3 + 1], q.palette[i * 3 + 2]}
                                                      : Rgb{g, g, g});
        }
        for (std::size_t o = 0; o < n; ++o) {
            const float v = q.first[o * 3];
            if (std::isnan(v))
                continue;
            image.pixels[o] = kind == "palette" || q.element == 1 ? static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f))
                                                                   : static_cast<std::uint8_t>(std::lround(step(v) * 255.0 / 254));
        }
        return image;
    }
    image.palette.push_back({0, 0, 0});
    const ColourSteps steps = colour_steps_of(q);
    if (kind == "frequent") {
        for (std::size_t i = 0; i < frequent_shown; ++i)
            image.palette.push_back(frequent_colour(static_cast<int>(i)));
        image.palette.push_back(other_values_grey);
        for (std::size_t o = 0; o < n; ++o)
            if (q.count[o] > 0 && !q.first.empty() && !std::isnan(q.first[o]))
                image.pixels[o] = frequent_index(q, static_cast<double>(q.first[o]));
        return image;
    }
    if (!c.categories.empty()) {
        for (std::size_t i = 0; i < c.categories.size(); ++i)
            image.palette.push_back(category_colour(static_cast<int>(i)));
    } else {
        for (int i = 0; i <= 254; ++i)
            image.palette.push_back(viridis(i / 254.0));
    }
    for (std::size_t o = 0; o < n; ++o) {
        if (q.count[o] == 0)
            continue;   // every value of the block is fill or invalid: transparent
        if (!c.categories.empty()) {
            if (q.first.empty())
                continue;   // (the first values are kept for every field that can still be categories)
            const auto at = std::lower_bound(c.categories.begin(), c.categories.end(), static_cast<double>(q.first[o]));
            image.pixels[o] = static_cast<std::uint8_t>(1 + (at - c.categories.begin()));
        } else {
            image.pixels[o] = static_cast<std::uint8_t>(1 + colour_step(steps, physical(q.rule, q.sum[o] / q.count[o])));
        }
    }
    return image;
}

// A 24-bit raster image: its own colours, pixel by pixel.
std::vector<std::uint8_t> rgb_pixels(const Quicklook& q, const Colours& c)
{
    const std::size_t n = static_cast<std::size_t>(q.out_width * q.out_height);
    std::vector<std::uint8_t> rgba(n * 4, 0);
    const double span = c.high > c.low ? c.high - c.low : 0;
    for (std::size_t o = 0; o < n; ++o) {
        const float* v = &q.first[o * 3];
        if (std::isnan(v[0]))
            continue;
        for (std::size_t k = 0; k < 3; ++k) {
            const double t = span > 0 ? std::clamp((v[k] - c.low) / span, 0.0, 1.0) : 0.5;
            rgba[o * 4 + k] = q.element == 1 ? static_cast<std::uint8_t>(v[k]) : static_cast<std::uint8_t>(std::lround(t * 255));
        }
        rgba[o * 4 + 3] = 255;
    }
    return rgba;
}

// The 2nd and 98th percentile of the field's valid values, physical.
std::string percentiles(const Quicklook& q)
{
    const double a = physical(q.rule, q.percentile_low), b = physical(q.rule, q.percentile_high);
    return "[" + number(std::min(a, b)) + "," + number(std::max(a, b)) + "]";
}

// The values at the colour bar's quarters: the 2nd, 26th, 50th, 74th and 98th percentile.
std::string colour_labels(const Quicklook& q)
{
    if (q.colour_levels.empty())
        return "null";
    std::string labels = "[";
    for (int j = 0; j <= 4; ++j)
        labels += (j ? "," : "") + number(q.colour_levels[static_cast<std::size_t>((colour_steps - 1) * j / 4)]);
    return labels + "]";
}

// The line plot's members: per pixel column the lowest and highest valid value, physical; "NaN"
// where a column has none.
std::vector<std::string> line_members(const Quicklook& q)
{
    if (!q.line)
        return {json_member("line_dimension", "null")};
    std::string low = "[", high = "[";
    for (std::size_t i = 0; i < q.line_low.size(); ++i) {
        const double a = physical(q.rule, q.line_low[i]), b = physical(q.rule, q.line_high[i]);
        low += (i ? "," : "") + json_float(std::isnan(a) ? a : std::min(a, b), 9);
        high += (i ? "," : "") + json_float(std::isnan(a) ? a : std::max(a, b), 9);
    }
    return {json_member("line_dimension", std::to_string(q.line_dim)),
            json_member("line_length", std::to_string(q.line_length)),
            json_member("line_block", std::to_string(q.line_block)), json_member("line_low", low + "]"),
            json_member("line_high", high + "]")};
}

// Bit fields and classes: {"values": [[stored value, count], ...] most frequent first, "distinct": N,
// "counted": 0 when there were more distinct values than are counted, else 1}.
std::string frequent_json(const Quicklook& q)
{
    std::string values = "[";
    for (std::size_t i = 0; i < q.frequent.size(); ++i)
        values += (i ? ",[" : "[") + number(q.frequent[i].first) + "," + std::to_string(q.frequent[i].second) + "]";
    return json_object({json_member("values", values + "]"), json_member("distinct", std::to_string(q.distinct_valid)),
                        json_member("counted", q.too_many_values ? "0" : "1")});
}

} // namespace

std::string quicklook_png(const Quicklook& q)
{
    if (!q.active || !q.image)
        return {};
    const Colours c = choose_colours(q);
    const auto width = static_cast<std::uint32_t>(q.out_width), height = static_cast<std::uint32_t>(q.out_height);
    if (std::string(c.kind) == "rgb")
        return encode_png(rgb_pixels(q, c), width, height);
    const Indexed image = indexed_pixels(q, c);
    return encode_indexed_png(image.pixels, width, height, image.palette, image.first_transparent);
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
    const double a = physical(q.rule, q.minimum), b = physical(q.rule, q.maximum);
    std::vector<std::string> members{
        json_member("quicklook", png_name.empty() ? "null" : json_string(png_name)),
        json_member("valid", std::to_string(q.valid)),
        json_member("fills", std::to_string(q.fills)),
        json_member("invalid", std::to_string(q.invalid)),
        json_member("nans", std::to_string(q.nans)),
        json_member("minimum", any ? extreme(q, std::min(a, b)) : "null"),
        json_member("maximum", any ? extreme(q, std::max(a, b)) : "null"),
        json_member("mean", any && !q.flags ? number(physical(q.rule, q.total / static_cast<double>(q.valid))) : "null"),
        json_member("percentiles", q.has_percentiles ? percentiles(q) : "null"),
        json_member("percentiles_of", !q.has_percentiles ? "null" : q.percentiles_sampled ? "\"samples\"" : "\"every value\""),
        json_member("colours", json_string(c.kind)),
        json_member("colour_range", c.range_from || q.raster ? "[" + number(c.low) + "," + number(c.high) + "]" : "null"),
        json_member("range_from", c.range_from ? json_string(c.range_from) : "null"),
        json_member("colour_labels", colour_labels(q)),
        json_member("categories", categories),
        json_member("block", std::to_string(q.block)),
        json_member("pixels", "[" + std::to_string(q.out_height) + "," + std::to_string(q.out_width) + "]"),
        json_member("convention", json_string(convention_name(q.rule.convention))),
        json_member("dimensions", q.image ? "[" + std::to_string(q.row_dim) + "," + std::to_string(q.column_dim) + "]" : "null"),
    };
    if (q.flags)
        members.push_back(json_member("frequent", frequent_json(q)));
    for (std::string& member : line_members(q))
        members.push_back(std::move(member));
    if (q.longitudes) {
        members.push_back(json_member("longitude_bins", std::to_string(q.longitude_bins)));
        members.push_back(json_member("east_lowest", q.any_east ? number(q.east_lowest) : "null"));
        members.push_back(json_member("west_highest", q.any_west ? number(q.west_highest) : "null"));
        double wrapped = q.wrapped_count ? q.wrapped_total / static_cast<double>(q.wrapped_count) : 0;
        wrapped = wrapped >= 180 ? wrapped - 360 : wrapped;
        members.push_back(json_member("mean_across_antimeridian", q.wrapped_count ? number(wrapped) : "null"));
    }
    return json_object(members);
}
