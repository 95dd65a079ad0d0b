/*
 * Builds a file's quick-look summary from its values as they stream past. start_quicklook resets a
 * Quicklook, keeping its buffers, and sets its display rule, its per-value tables for one- and
 * two-byte integers and its grid of pixel blocks. observe_values is then fed byte ranges in any
 * number of calls and dispatches on the number type. Small integers are only counted into the
 * histogram tables; all other types go to the running statistics. Values of the first 2-D slice
 * also go into the block sums or first values. settle_histogram must run after the last
 * observation to turn the counts into the same statistics and samples.
 */
#include "convert/quicklook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/colour_maps.h"
#include "core/hdf_libraries.h"
#include "core/number_types.h"

namespace {

// DFNT_UCHAR8 counts as an integer here, so it gets a histogram and distinct values.
bool is_integer(int32 type)
{
    return type == DFNT_UCHAR8 || type == DFNT_INT8 || type == DFNT_UINT8 || type == DFNT_INT16 ||
           type == DFNT_UINT16 || type == DFNT_INT32 || type == DFNT_UINT32;
}

bool is_number(int32 type) { return is_integer(type) || type == DFNT_FLOAT32 || type == DFNT_FLOAT64; }

// NaN marks a block slot that has no value yet.
constexpr float unset = std::numeric_limits<float>::quiet_NaN();

// Statistics of the stored values, in a loop without a division; the physical values follow from
// them at the end (the rule is linear).
template <typename T>
void gather_statistics(Quicklook& q, const unsigned char* data, std::size_t n)
{
    const DisplayRule& rule = q.rule;
    const bool fill = rule.has_fill, range = rule.has_range, integer = is_integer(q.number_type);
    const double fill_value = rule.fill, low = rule.valid_min, high = rule.valid_max;
    for (std::size_t k = 0; k < n; ++k) {
        T raw;
        std::memcpy(&raw, data + k * sizeof(T), sizeof(T));
        const double v = static_cast<double>(raw);
        // Fill is tested before validity, so a fill value outside the valid range counts as fill.
        if (fill && v == fill_value) {
            ++q.fills;
            continue;
        }
        // Only floating values can be non-finite. The valid range includes both ends.
        if ((!integer && !std::isfinite(v)) || (range && (v < low || v > high))) {
            ++q.invalid;
            continue;
        }
        if (q.valid++ == 0)
            q.minimum = q.maximum = v;
        q.minimum = std::min(q.minimum, v);
        q.maximum = std::max(q.maximum, v);
        q.total += v;
        // Every sample_stride-th valid value is kept as a sample.
        if (--q.countdown == 0) {
            q.countdown = q.sample_stride;
            q.samples.push_back(static_cast<float>(v));
        }
        // A value equal to the last one checked skips the linear search. The list can grow to one
        // past max_categories, after which no more are added.
        if (integer && v != q.last_distinct && q.distinct.size() <= max_categories) {
            q.last_distinct = v;
            if (std::find(q.distinct.begin(), q.distinct.end(), v) == q.distinct.end())
                q.distinct.push_back(v);
        }
    }
}

// Whether a value counts in the image: looked up for values of one and two bytes, whose verdicts
// were worked out once per value.
template <typename T>
struct Validity {
    // The table is the one start_quicklook fills, indexed by raw minus low: for int8, low is -128
    // and raw -128 reads entry 0.
    const DisplayRule& rule;
    const std::uint8_t* table;
    std::int64_t low;
    bool operator()(T raw) const
    {
        if constexpr (sizeof(T) <= 2 && std::is_integral_v<T>)
            return table[static_cast<std::size_t>(static_cast<std::int64_t>(raw) - low)] != 0;
        else
            return is_valid(rule, static_cast<double>(raw));
    }
};

// The values of the shown slice into the quick-look's pixel blocks, row piece by row piece. The
// values of one block in a row are summed in registers and added to the block once: adding each to
// memory would make every addition wait for the one before.
template <typename T>
void gather_image(Quicklook& q, std::uint64_t index, const unsigned char* data, std::size_t n)
{
    const Validity<T> valid{q.rule, q.valid_value.data(), static_cast<std::int64_t>(q.histogram_low)};
    std::size_t k = 0;
    while (k < n) {
        // index counts elements from the slice's start, so each pass handles what is left of one
        // image row.
        const std::uint64_t row = index / q.width, column = index % q.width;
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n - k, q.width - column));
        // line is the first output pixel of the block row this image row falls in.
        const std::uint64_t line = (row / q.block) * q.out_width;
        std::uint64_t block_column = column / q.block;
        for (std::size_t j = 0; j < piece; ++block_column) {
            // run stops at the next block boundary. With block 4 and column 6, a piece of 10
            // splits into runs of 2, 4 and 4.
            const std::size_t run = static_cast<std::size_t>(
                std::min<std::uint64_t>(piece - j, q.block - (column + j) % q.block));
            double sum = 0;
            std::uint32_t count = 0;
            float first = unset;
            for (std::size_t i = 0; i < run; ++i) {
                T raw;
                std::memcpy(&raw, data + (k + j + i) * sizeof(T), sizeof(T));
                if (valid(raw)) {
                    if (count++ == 0)
                        first = static_cast<float>(raw);
                    sum += static_cast<double>(raw);
                }
            }
            if (count > 0) {
                const std::uint64_t o = line + block_column;
                q.sum[o] += sum;
                q.count[o] += count;
                // A block keeps the first valid value it ever received, from whichever run came
                // first.
                if (std::isnan(q.first[o]))
                    q.first[o] = first;
            }
            j += run;
        }
        k += piece;
        index += piece;
    }
}

// A raster image's first value of each pixel block, per component (up to three).
template <typename T>
void gather_raster(Quicklook& q, std::uint64_t index, const unsigned char* data, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k, ++index) {
        // index counts components, and only the first three (red, green, blue) are kept; a fourth
        // and beyond are skipped.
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

void flush_recent(Quicklook& q)
{
    const std::size_t size = q.histogram.size();
    for (std::size_t i = 0; i < size; ++i) {
        // Both interleaved tables fold into the 64-bit histogram and are zeroed.
        q.histogram[i] += std::uint64_t{q.recent[i]} + q.recent[size + i];
        q.recent[i] = q.recent[size + i] = 0;
    }
    q.recent_values = 0;
}

// Two interleaved tables: neighbouring values are often equal, and one table would make each count
// wait for the one before; 32-bit counts keep the tables in cache.
template <typename T>
void count_values(Quicklook& q, const unsigned char* data, std::size_t n)
{
    // recent_values bounds every count since the last flush, so flushing before it reaches 2^32
    // keeps any 32-bit counter from overflowing.
    if (q.recent_values + n >= 0xffffffffu)
        flush_recent(q);
    q.recent_values += n;
    const std::size_t size = q.histogram.size();
    std::uint32_t* counts = q.recent.data();
    const std::int64_t low = static_cast<std::int64_t>(q.histogram_low);
    const auto at = [data, low](std::size_t k) {
        T raw;
        std::memcpy(&raw, data + k * sizeof(T), sizeof(T));
        return static_cast<std::size_t>(static_cast<std::int64_t>(raw) - low);
    };
    std::size_t k = 0;
    // Even positions count into the first table and odd ones into the second.
    for (; k + 2 <= n; k += 2) {
        ++counts[at(k)];
        ++counts[size + at(k + 1)];
    }
    for (; k < n; ++k)
        ++counts[at(k)];
}

template <typename T>
void observe_typed(Quicklook& q, std::uint64_t index, const unsigned char* data, std::size_t n)
{
    // Small integers are only counted here; their statistics come from settle_histogram.
    if constexpr (sizeof(T) <= 2 && std::is_integral_v<T>)
        count_values<T>(q, data, n);
    else
        gather_statistics<T>(q, data, n);
    // Only the leading slice_elements values form the image, and a call straddling its end is
    // clipped to shown.
    if (!q.image || index >= q.slice_elements)
        return;
    const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(n, q.slice_elements - index));
    if (q.raster)
        gather_raster<T>(q, index, data, shown);
    else
        gather_image<T>(q, index, data, shown);
}

} // namespace

void start_quicklook(Quicklook& q, const PlannedFile& file, ScaleConvention convention, std::vector<std::uint8_t> palette)
{
    // The buffers keep their memory from the worker's last file: fresh pages cost more than the values.
    Quicklook fresh;
    fresh.sum.swap(q.sum);
    fresh.count.swap(q.count);
    fresh.first.swap(q.first);
    fresh.samples.swap(q.samples);
    fresh.histogram.swap(q.histogram);
    fresh.recent.swap(q.recent);
    fresh.valid_value.swap(q.valid_value);
    // An empty histogram tells settle_histogram there is no table, so it is cleared even when no
    // new one is assigned.
    fresh.samples.clear();
    fresh.histogram.clear();
    q = std::move(fresh);
    // An inactive Quicklook makes observe_values ignore everything.
    if (!is_number(file.number_type) || file.inquiry_failed)
        return;
    q.active = true;
    q.number_type = file.number_type;
    q.element = number_type_size(file.number_type);
    q.raster = file.kind == FileKind::image;
    // A raster image's values are colours or palette indexes: none is fill.
    q.rule = q.raster ? DisplayRule{} : display_rule(file.attributes, convention);
    q.rule.convention = convention;
    q.palette = std::move(palette);
    const std::size_t rank = file.dims.size();
    std::uint64_t total = 1;
    for (int32 d : file.dims)
        total *= static_cast<std::uint64_t>(std::max(d, 0));
    // Samples every (total >> 20)-th valid value, at least every one, which holds the samples to
    // about 2^20.
    q.sample_stride = q.countdown = std::max<std::uint64_t>(1, total >> 20);
    if (q.element <= 2 && is_integer(q.number_type)) {
        const bool is_signed = q.number_type == DFNT_INT8 || q.number_type == DFNT_INT16;
        // 256 or 65536 entries. For signed types histogram_low is -128 or -32768, so entry i
        // stands for histogram_low + i.
        const std::size_t size = std::size_t{1} << (8 * q.element);
        q.histogram.assign(size, 0);
        q.recent.assign(2 * size, 0);
        q.recent_values = 0;
        q.histogram_low = is_signed ? -static_cast<double>(size / 2) : 0.0;
        q.valid_value.resize(size);
        for (std::size_t i = 0; i < size; ++i)
            q.valid_value[i] = is_valid(q.rule, q.histogram_low + static_cast<double>(i)) ? 1 : 0;
    }
    // With fewer than two dimensions there is no image, only statistics.
    if (rank < 2)
        return;
    if (q.raster) {
        q.height = static_cast<std::uint64_t>(file.dims[0]);
        q.width = static_cast<std::uint64_t>(file.dims[1]);
        q.components = rank > 2 ? static_cast<std::uint64_t>(file.dims[2]) : 1;
    } else {
        // The image is the first slice over the last two dimensions.
        q.height = static_cast<std::uint64_t>(file.dims[rank - 2]);
        q.width = static_cast<std::uint64_t>(file.dims[rank - 1]);
    }
    if (q.width == 0 || q.height == 0 || q.components == 0)
        return;
    q.image = true;
    q.slice_elements = q.width * q.height * q.components;
    // block is max(width, height) divided by max_quicklook_pixels, rounded up. A width of 2.5
    // times max_quicklook_pixels gives block 3.
    q.block = (std::max(q.width, q.height) + max_quicklook_pixels - 1) / max_quicklook_pixels;
    q.out_width = (q.width + q.block - 1) / q.block;
    q.out_height = (q.height + q.block - 1) / q.block;
    const std::size_t pixels = static_cast<std::size_t>(q.out_width * q.out_height);
    // A raster keeps three first values per output pixel; other data keeps one, plus a sum and a
    // count.
    q.first.assign(q.raster ? pixels * 3 : pixels, unset);
    if (!q.raster) {
        q.sum.assign(pixels, 0.0);
        q.count.assign(pixels, 0);
    }
}

void observe_values(Quicklook& q, std::uint64_t offset, const void* data, std::size_t bytes)
{
    if (!q.active || q.element == 0)
        return;
    const auto* p = static_cast<const unsigned char*>(data);
    // offset and bytes are in bytes. A trailing partial element is dropped, and a misaligned
    // offset rounds down.
    const std::uint64_t index = offset / q.element;
    const std::size_t n = bytes / q.element;
    switch (q.number_type) {
    case DFNT_UCHAR8: case DFNT_UINT8: observe_typed<std::uint8_t>(q, index, p, n); break;
    case DFNT_INT8: observe_typed<std::int8_t>(q, index, p, n); break;
    case DFNT_INT16: observe_typed<std::int16_t>(q, index, p, n); break;
    case DFNT_UINT16: observe_typed<std::uint16_t>(q, index, p, n); break;
    case DFNT_INT32: observe_typed<std::int32_t>(q, index, p, n); break;
    case DFNT_UINT32: observe_typed<std::uint32_t>(q, index, p, n); break;
    case DFNT_FLOAT32: observe_typed<float>(q, index, p, n); break;
    case DFNT_FLOAT64: observe_typed<double>(q, index, p, n); break;
    // Unknown number types are ignored.
    default: break;
    }
}

void settle_histogram(Quicklook& q)
{
    if (q.histogram.empty())
        return;
    // The table is walked in ascending value order, so the first valid value is the minimum and
    // the last the maximum. distinct also ends up ascending.
    flush_recent(q);
    // The same verdicts as value by value: fill first, then the valid range.
    for (std::size_t i = 0; i < q.histogram.size(); ++i) {
        const std::uint64_t n = q.histogram[i];
        if (n == 0)
            continue;
        const double v = q.histogram_low + static_cast<double>(i);
        if (is_fill(q.rule, v)) {
            q.fills += n;
        } else if (!is_valid(q.rule, v)) {
            q.invalid += n;
        } else {
            if (q.valid == 0)
                q.minimum = v;
            q.maximum = v;
            q.valid += n;
            q.total += v * static_cast<double>(n);
            if (q.distinct.size() <= max_categories)
                q.distinct.push_back(v);
        }
    }
    // The percentiles come from the counts themselves: a sample of the valid values in ascending order.
    q.samples.clear();
    // step is the valid count over 2^16, at least 1, so about 65536 samples come out. Each value
    // is repeated once for every multiple of step that its counts pass: with step 2 and counts 3
    // then 1, the first value is sampled twice and the second once.
    const std::uint64_t step = std::max<std::uint64_t>(1, q.valid >> 16);
    std::uint64_t next = 0, passed = 0;
    for (std::size_t i = 0; i < q.histogram.size(); ++i) {
        const double v = q.histogram_low + static_cast<double>(i);
        if (q.histogram[i] == 0 || !is_valid(q.rule, v))
            continue;
        passed += q.histogram[i];
        while (next < passed) {
            q.samples.push_back(static_cast<float>(v));
            next += step;
        }
    }
    // Cleared, so a second call returns at once.
    q.histogram.clear();
}
