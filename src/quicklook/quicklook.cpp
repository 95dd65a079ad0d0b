#include "quicklook/quicklook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/colour_maps.h"
#include "core/hdf_libraries.h"
#include "core/huge_pages.h"
#include "core/number_types.h"
#include "core/flag_fields.h"
#include "quicklook/colour_levels.h"
#include "quicklook/frequent_values.h"
#include "quicklook/longitudes.h"
#include "quicklook/percentiles.h"
#include "quicklook/quicklook_counts.h"
#include "quicklook/quicklook_slice.h"
#include "quicklook/row_sums.h"

namespace {

bool is_integer(int32 type)
{
    return type == DFNT_UCHAR8 || type == DFNT_INT8 || type == DFNT_UINT8 || type == DFNT_INT16 ||
           type == DFNT_UINT16 || type == DFNT_INT32 || type == DFNT_UINT32;
}

bool is_number(int32 type) { return is_integer(type) || type == DFNT_FLOAT32 || type == DFNT_FLOAT64; }

constexpr float unset = std::numeric_limits<float>::quiet_NaN();

// Statistics of the stored values, in a loop without a division; the physical values follow from
// them at the end (the rule is linear).
template <typename T>
void gather_statistics(Quicklook& q, const unsigned char* data, std::size_t n)
{
    const DisplayRule& rule = q.rule;
    const bool fill = rule.has_fill, missing = rule.has_missing, range = rule.has_range, integer = is_integer(q.number_type);
    const double fill_value = rule.fill, missing_value = rule.missing, low = rule.valid_min, high = rule.valid_max;
    for (std::size_t k = 0; k < n; ++k) {
        T raw;
        std::memcpy(&raw, data + k * sizeof(T), sizeof(T));
        const double v = static_cast<double>(raw);
        if ((fill && v == fill_value) || (missing && v == missing_value)) {
            ++q.fills;
            continue;
        }
        if (!integer && std::isnan(v)) {
            ++q.nans;   // counted apart: computed geolocation marks pixels without a location so
            continue;
        }
        if ((!integer && !std::isfinite(v)) || (range && (v < low || v > high))) {
            ++q.invalid;
            continue;
        }
        if (q.valid++ == 0)
            q.minimum = q.maximum = v;
        q.minimum = std::min(q.minimum, v);
        q.maximum = std::max(q.maximum, v);
        q.total += v;
        if (--q.countdown == 0) {
            q.countdown = q.sample_stride;
            q.samples.push_back(v);
        }
        if (integer && v != q.last_distinct && q.distinct.size() <= max_categories) {
            q.last_distinct = v;
            if (std::find(q.distinct.begin(), q.distinct.end(), v) == q.distinct.end())
                q.distinct.push_back(v);
        }
    }
}

// Whether categories may still be shown: only then is each block's first valid value kept.
bool may_be_categories(const Quicklook& q)
{
    if (!is_integer(q.number_type))
        return false;
    if (q.flags)
        return true;   // shown by their most frequent values, each block by its first
    return !q.counted ? q.distinct.size() <= static_cast<std::size_t>(max_categories) : q.tracking_distinct;
}

// The values of the shown slice into the quick-look's pixel blocks, row piece by row piece, keeping
// each block's first valid value (for fields that may still be categories). The values of one block
// in a row are summed in registers and added to the block once: adding each to memory would make
// every addition wait for the one before.
template <typename T>
void gather_image(Quicklook& q, std::uint64_t index, const unsigned char* data, std::size_t n)
{
    // Small integers are summed as integers: an addition of doubles would make each value wait longer.
    using Sum = std::conditional_t<sizeof(T) <= 2 && std::is_integral_v<T>, std::int64_t, double>;
    const ValueTest test = value_test(q.rule);
    const std::uint64_t block = q.block;
    if (q.first.empty())
        q.first.assign(static_cast<std::size_t>(q.out_width * q.out_height), unset);
    std::size_t k = 0;
    while (k < n) {
        const std::uint64_t row = index / q.width, column = index % q.width;
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n - k, q.width - column));
        const std::size_t o_line = static_cast<std::size_t>((row / block) * q.out_width);
        std::size_t o = o_line + static_cast<std::size_t>(column / block);
        std::size_t run = static_cast<std::size_t>(block - column % block);
        for (std::size_t j = 0; j < piece; ++o, j += run, run = static_cast<std::size_t>(block)) {
            run = std::min(run, piece - j);
            const unsigned char* p = data + (k + j) * sizeof(T);
            Sum sum = 0;
            std::uint32_t count = 0;
            float first = unset;
            for (std::size_t i = 0; i < run; ++i) {
                T raw;
                std::memcpy(&raw, p + i * sizeof(T), sizeof(T));
                const bool ok = passes(test, static_cast<double>(raw));
                if (ok && count == 0)
                    first = static_cast<float>(raw);
                sum += ok ? static_cast<Sum>(raw) : Sum{0};
                count += ok;
            }
            if (count > 0) {
                q.sum[o] += static_cast<double>(sum);
                q.count[o] += count;
                if (std::isnan(q.first[o]))
                    q.first[o] = first;
            }
        }
        k += piece;
        index += piece;
    }
}

// Adds the pending block row's column sums to its blocks.
void flush_rows(Quicklook& q)
{
    if (q.row_high <= q.row_low)
        return;
    // One division for the row, not one for each block: it cost more than the block's additions.
    const std::uint64_t block = q.block, line = q.row_line * q.out_width;
    std::uint64_t o = line + q.row_low / block, next = (q.row_low / block + 1) * block;
    for (std::uint64_t c = q.row_low; c < q.row_high; ++o, next += block) {
        const std::uint64_t end = std::min(q.row_high, next);
        double sum = 0;
        std::uint32_t count = 0;
        for (; c < end; ++c) {
            sum += q.row_sum[c];
            count += q.row_count[c];
        }
        q.sum[o] += sum;
        q.count[o] += count;
    }
    std::fill(q.row_sum.begin() + static_cast<std::ptrdiff_t>(q.row_low), q.row_sum.begin() + static_cast<std::ptrdiff_t>(q.row_high), 0.0);
    std::fill(q.row_count.begin() + static_cast<std::ptrdiff_t>(q.row_low), q.row_count.begin() + static_cast<std::ptrdiff_t>(q.row_high), 0u);
    q.row_low = q.row_high = 0;
}

// The values of the shown slice into per-column sums of their block row, which a vectorised loop
// adds up without a branch or a division per value.
template <typename T>
void gather_rows(Quicklook& q, std::uint64_t index, const unsigned char* data, std::size_t n)
{
    const ValueTest test = value_test(q.rule);
    std::size_t k = 0;
    while (k < n) {
        const std::uint64_t row = index / q.width, column = index % q.width;
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n - k, q.width - column));
        const std::uint64_t line = row / q.block;
        if (line != q.row_line || q.row_high <= q.row_low) {
            flush_rows(q);
            q.row_line = line;
            q.row_low = column;
            q.row_high = column + piece;
        }
        q.row_low = std::min(q.row_low, column);
        q.row_high = std::max<std::uint64_t>(q.row_high, column + piece);
        add_row_values<T>(q.row_sum.data() + column, q.row_count.data() + column, data + k * sizeof(T), piece, test);
        k += piece;
        index += piece;
    }
}

// A raster image's first value of each pixel block, per component (up to three).
template <typename T>
void gather_raster(Quicklook& q, std::uint64_t index, const unsigned char* data, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k, ++index) {
        const std::uint64_t pixel = index / q.components, component = index % q.components;
        if (component >= 3)
            continue;
        const std::uint64_t r = pixel / q.width, c = pixel % q.width;
        float& slot = q.first[((r / q.block) * q.out_width + c / q.block) * 3 + component];
        if (std::isnan(slot)) {
            T raw;
            std::memcpy(&raw, data + k * sizeof(T), sizeof(T));
            slot = static_cast<float>(raw);
        }
    }
}

// Shown values from slice element `index` on into the image.
template <typename T>
void show_values(Quicklook& q, std::uint64_t index, const unsigned char* data, std::size_t n)
{
    if (q.raster)
        gather_raster<T>(q, index, data, n);
    else if (may_be_categories(q))
        gather_image<T>(q, index, data, n);
    else
        gather_rows<T>(q, index, data, n);
}

template <typename T>
void observe_typed(Quicklook& q, std::uint64_t index, const unsigned char* data, std::size_t n)
{
    if constexpr (sizeof(T) <= 2 && std::is_integral_v<T>)
        gather_counts<T>(q, index, data, n);
    else
        gather_statistics<T>(q, data, n);
    if constexpr (sizeof(T) == 4 && std::is_integral_v<T>)
        if (q.flags)
            count_frequent<T>(q, data, n);
    if (q.longitudes)
        gather_longitudes<T>(q, data, n);
    if (q.line)
        gather_line<T>(q, index, data, n);
    if (!q.image)
        return;
    if (q.picked) {
        pick_values<T>(q, index, data, n, [&q](std::uint64_t at, const unsigned char* values, std::size_t m) {
            show_values<T>(q, at, values, m);
        });
        return;
    }
    if (index >= q.slice_elements)
        return;
    show_values<T>(q, index, data, static_cast<std::size_t>(std::min<std::uint64_t>(n, q.slice_elements - index)));
}

// A fill value or a valid range's end as a value of the stored type: a float32 field's fill
// 3.40282347e+38, as its attribute's text gives it, is the largest float32 only once rounded to one.
double as_stored(double value, int32 number_type)
{
    if (number_type != DFNT_FLOAT32 || !std::isfinite(value))
        return value;
    const double largest = std::numeric_limits<float>::max();
    if (std::fabs(value) > largest) {
        // Beyond the largest float32 by less than half its step the value rounds to it, otherwise
        // to infinity.
        const double half_step = (largest - static_cast<double>(std::nextafter(std::numeric_limits<float>::max(), 0.0f))) / 2;
        return std::fabs(value) < largest + half_step ? std::copysign(largest, value)
                                                      : std::copysign(std::numeric_limits<double>::infinity(), value);
    }
    return static_cast<double>(static_cast<float>(value));
}

} // namespace

void start_quicklook(Quicklook& q, const PlannedFile& file, std::vector<std::uint8_t> palette)
{
    // The buffers keep their memory from the worker's last file: fresh pages cost more than the values.
    Quicklook fresh;
    fresh.sum.swap(q.sum);
    fresh.count.swap(q.count);
    fresh.first.swap(q.first);
    fresh.row_sum.swap(q.row_sum);
    fresh.row_count.swap(q.row_count);
    fresh.samples.swap(q.samples);
    fresh.histogram.swap(q.histogram);
    fresh.tallies.swap(q.tallies);
    fresh.seen.swap(q.seen);
    fresh.valid_value.swap(q.valid_value);
    fresh.pack.swap(q.pack);
    fresh.samples.clear();
    fresh.histogram.clear();
    q = std::move(fresh);
    if (!is_number(file.number_type) || file.inquiry_failed)
        return;
    q.active = true;
    q.number_type = file.number_type;
    q.element = number_type_size(file.number_type);
    q.raster = file.kind == FileKind::image;
    // A raster image's values are colours or palette indexes: none is fill.
    q.rule = q.raster ? DisplayRule{} : display_rule(file);
    q.rule.convention = file.scale_rule;
    q.rule.fill = as_stored(q.rule.fill, q.number_type);
    q.rule.missing = as_stored(q.rule.missing, q.number_type);
    q.rule.valid_min = as_stored(q.rule.valid_min, q.number_type);
    q.rule.valid_max = as_stored(q.rule.valid_max, q.number_type);
    q.palette = std::move(palette);
    q.longitudes = !q.raster && is_longitude_name(file.name);
    const std::size_t rank = file.dims.size();
    std::uint64_t total = 1;
    for (int32 d : file.dims)
        total *= static_cast<std::uint64_t>(std::max(d, 0));
    q.total_values = total;
    q.flags = !q.raster && is_flag_field(file.name, file.number_type, file.attributes);
    q.sample_stride = q.countdown = sampling_stride(total, file.dims);
    if (q.element <= 2 && is_integer(q.number_type))
        start_counts(q);
    else
        // Room for every sample at once: growing by doubling touches twice the pages and copies
        // them, and on this kind of machine a page's first touch costs more than its values.
        reserve_populated(q.samples, static_cast<std::size_t>(total / q.sample_stride + 1));
    if (rank == 0 || std::any_of(file.dims.begin(), file.dims.end(), [](int32 d) { return d <= 0; }))
        return;
    if (q.raster) {
        if (rank < 2)
            return;
        q.height = static_cast<std::uint64_t>(file.dims[0]);
        q.width = static_cast<std::uint64_t>(file.dims[1]);
        q.components = rank > 2 ? static_cast<std::uint64_t>(file.dims[2]) : 1;
        q.row_dim = 0, q.column_dim = 1;
    } else {
        start_slice(q, file.dims, picture_dimensions(file.dims));
        if (q.line)
            return;
    }
    if (q.width == 0 || q.height == 0 || q.components == 0)
        return;
    q.image = true;
    q.slice_elements = q.width * q.height * q.components;
    q.block = (std::max(q.width, q.height) + max_quicklook_pixels - 1) / max_quicklook_pixels;
    q.out_width = (q.width + q.block - 1) / q.block;
    q.out_height = (q.height + q.block - 1) / q.block;
    const std::size_t pixels = static_cast<std::size_t>(q.out_width * q.out_height);
    // A field's first valid values are kept only while it may be categories (see gather_image).
    if (q.raster)
        q.first.assign(pixels * 3, unset);
    else
        q.first.clear();
    if (!q.raster) {
        reserve_populated(q.sum, pixels);
        reserve_populated(q.count, pixels);
        q.sum.assign(pixels, 0.0);
        q.count.assign(pixels, 0);
        q.row_sum.assign(static_cast<std::size_t>(q.width), 0.0);
        q.row_count.assign(static_cast<std::size_t>(q.width), 0);
    }
}

void observe_values(Quicklook& q, std::uint64_t offset, const void* data, std::size_t bytes)
{
    if (!q.active || q.element == 0)
        return;
    const auto* p = static_cast<const unsigned char*>(data);
    const std::uint64_t index = offset / q.element;
    const std::size_t n = bytes / q.element;
    // Every pass over the values (statistics, samples, image) takes a piece while it is in the
    // processor's first-level cache, instead of each pass reading the whole block from memory again.
    const std::size_t piece = std::max<std::size_t>(1, (32u << 10) / q.element);
    for (std::size_t at = 0; at < n; at += piece) {
        const std::size_t m = std::min(piece, n - at);
        const unsigned char* d = p + at * q.element;
        switch (q.number_type) {
        case DFNT_UCHAR8: case DFNT_UINT8: observe_typed<std::uint8_t>(q, index + at, d, m); break;
        case DFNT_INT8: observe_typed<std::int8_t>(q, index + at, d, m); break;
        case DFNT_INT16: observe_typed<std::int16_t>(q, index + at, d, m); break;
        case DFNT_UINT16: observe_typed<std::uint16_t>(q, index + at, d, m); break;
        case DFNT_INT32: observe_typed<std::int32_t>(q, index + at, d, m); break;
        case DFNT_UINT32: observe_typed<std::uint32_t>(q, index + at, d, m); break;
        case DFNT_FLOAT32: observe_typed<float>(q, index + at, d, m); break;
        case DFNT_FLOAT64: observe_typed<double>(q, index + at, d, m); break;
        default: return;
        }
    }
}

void settle_quicklook(Quicklook& q)
{
    flush_rows(q);
    const bool counted = q.counted;
    if (counted)
        settle_counts(q);
    settle_colour_levels(q);
    settle_frequent(q);
    settle_percentiles(q, counted);
    q.histogram.clear();
    q.samples.clear();
}
