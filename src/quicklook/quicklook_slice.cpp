/*
 * Chooses what a quick-look shows of a file's dimensions and prepares the Quicklook for it.
 * picture_dimensions ranks the dimensions by size and picks either a line plot along the largest
 * or an image of the two largest. start_slice takes that choice and stores the strides, sizes and
 * line columns that pick_values and gather_line later read, so it must run before any values are
 * gathered.
 */
#include "quicklook/quicklook_slice.h"

#include <limits>
#include <numeric>

PictureDimensions picture_dimensions(const std::vector<int32>& dims)
{
    PictureDimensions shown;
    std::vector<int> order(dims.size());
    std::iota(order.begin(), order.end(), 0);
    // Largest first; of equal ones the later first.
    std::stable_sort(order.begin(), order.end(), [&dims](int a, int b) {
        return dims[static_cast<std::size_t>(a)] != dims[static_cast<std::size_t>(b)]
                   ? dims[static_cast<std::size_t>(a)] > dims[static_cast<std::size_t>(b)]
                   : a > b;
    });
    if (order.empty())
        return shown;
    // Example: dims {1000, 8} give a line plot along dimension 0.
    if (order.size() == 1 || dims[static_cast<std::size_t>(order[1])] <= max_line_rows) {
        shown.line = true;
        shown.along = order[0];
        return shown;
    }
    shown.rows = std::min(order[0], order[1]);
    shown.columns = std::max(order[0], order[1]);
    return shown;
}

void start_slice(Quicklook& q, const std::vector<int32>& dims, const PictureDimensions& shown)
{
    // A dimension's element stride is the product of all later dimensions; a negative size counts
    // as 0.
    const auto stride_of = [&dims](int k) {
        std::uint64_t stride = 1;
        for (std::size_t i = static_cast<std::size_t>(k) + 1; i < dims.size(); ++i)
            stride *= static_cast<std::uint64_t>(std::max(dims[i], 0));
        return stride;
    };
    if (shown.line) {
        q.line = true;
        q.line_dim = shown.along;
        q.line_stride = stride_of(shown.along);
        q.line_length = static_cast<std::uint64_t>(std::max(dims[static_cast<std::size_t>(shown.along)], 0));
        // A ceiling division; a length of 1300 gives a block of 3 and 434 columns.
        q.line_block = std::max<std::uint64_t>(1, (q.line_length + max_quicklook_pixels - 1) / max_quicklook_pixels);
        const std::size_t columns = static_cast<std::size_t>((q.line_length + q.line_block - 1) / q.line_block);
        q.line_low.assign(columns, std::numeric_limits<double>::quiet_NaN());
        q.line_high.assign(columns, std::numeric_limits<double>::quiet_NaN());
        return;
    }
    q.row_dim = shown.rows;
    q.column_dim = shown.columns;
    q.height = static_cast<std::uint64_t>(dims[static_cast<std::size_t>(shown.rows)]);
    q.width = static_cast<std::uint64_t>(dims[static_cast<std::size_t>(shown.columns)]);
    const std::size_t rank = dims.size();
    // Only when rows and columns are the last two dimensions do the shown values lie contiguously,
    // so no picking is needed.
    q.picked = !(static_cast<std::size_t>(shown.rows) + 2 == rank && static_cast<std::size_t>(shown.columns) + 1 == rank);
    q.row_stride = stride_of(shown.rows);
    q.column_stride = stride_of(shown.columns);
    // The element just past the last shown row, with the leading dimensions at index 0.
    q.picked_end = q.height * q.row_stride;
}
