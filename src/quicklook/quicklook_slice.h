// Which dimensions a quick-look shows, and the shown values picked out of the file's order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/hdf_libraries.h"
#include "quicklook/quicklook_state.h"
#include "quicklook/row_sums.h"

/// A line plot rather than an image when the second-largest dimension is no longer than this: a
/// picture of 180 x 8 pixels or fewer rows shows less than a line does.
constexpr std::int32_t max_line_rows = 8;

/// What a quick-look shows of a file with dimensions `dims`: the two largest (ties: the later ones) as
/// rows and columns, in file order, or a line plot along the largest (rank 1, or a second-largest
/// dimension of at most max_line_rows). The others are shown at index 0.
struct PictureDimensions {
    bool line = false;
    int rows = -1, columns = -1;   // an image: its dimensions, rows < columns
    int along = -1;                // a line plot: its dimension
};

/// The dimensions shown of `dims` (rank 1 or more).
PictureDimensions picture_dimensions(const std::vector<int32>& dims);

/// Sets up `q` to show `shown` of `dims`: strides, sizes and the line plot's columns.
void start_slice(Quicklook& q, const std::vector<int32>& dims, const PictureDimensions& shown);

/// Calls `take(slice_index, values, count)` for the shown values among the `n` values of type T at
/// `data` that start at element `index` of the file, packed in slice order (they come in it: the rows'
/// dimension precedes the columns'), one row's run at a time.
template <typename T, typename Take>
void pick_values(Quicklook& q, std::uint64_t index, const unsigned char* data, std::size_t n, Take take)
{
    const std::uint64_t end = std::min<std::uint64_t>(index + n, q.picked_end);
    const std::uint64_t span = q.width * q.column_stride;   // the part of a row window shown from
    q.pack.resize(std::max<std::size_t>(q.pack.size(), std::min<std::size_t>(n, static_cast<std::size_t>(q.width)) * sizeof(T)));
    for (std::uint64_t i = index; i < end;) {
        const std::uint64_t row = i / q.row_stride, base = row * q.row_stride, within = i - base;
        if (within < span) {
            const std::uint64_t first = (within + q.column_stride - 1) / q.column_stride;
            const std::uint64_t stop = std::min(end, base + span);
            std::size_t m = 0;
            unsigned char* out = q.pack.data();
            if (q.column_stride == 1) {
                m = static_cast<std::size_t>(stop - base - first);
                std::memcpy(out, data + (base + first - index) * sizeof(T), m * sizeof(T));
            } else {
                for (std::uint64_t j = base + first * q.column_stride; j < stop; j += q.column_stride, ++m)
                    std::memcpy(out + m * sizeof(T), data + (j - index) * sizeof(T), sizeof(T));
            }
            if (m > 0)
                take(row * q.width + first, static_cast<const unsigned char*>(out), m);
        }
        i = base + q.row_stride;
    }
}

/// Adds the line plot's values among the `n` values of type T at `data` (from element `index`) to
/// the lowest and highest valid value of their pixel column.
template <typename T>
void gather_line(Quicklook& q, std::uint64_t index, const unsigned char* data, std::size_t n)
{
    const ValueTest test = value_test(q.rule);
    const std::uint64_t stride = q.line_stride, end = std::min<std::uint64_t>(index + n, q.line_length * stride);
    for (std::uint64_t i = (index + stride - 1) / stride * stride; i < end; i += stride) {
        T raw;
        std::memcpy(&raw, data + (i - index) * sizeof(T), sizeof(T));
        const double v = static_cast<double>(raw);
        if (!passes(test, v))
            continue;
        const std::size_t c = static_cast<std::size_t>(i / stride / q.line_block);
        if (!(v >= q.line_low[c]))
            q.line_low[c] = v;
        if (!(v <= q.line_high[c]))
            q.line_high[c] = v;
    }
}
