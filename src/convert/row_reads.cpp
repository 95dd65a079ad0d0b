/*
 * Turns a reader that can only deliver whole rows of the first dimension into a block read call.
 * read_by_rows checks whether the requested block spans every later dimension in full. If it does,
 * the rows go straight into the caller's buffer. If not, they go into a shared scratch buffer, and
 * copy_block then gathers the requested part from it, one contiguous run of the last dimension at
 * a time.
 */
#include "convert/row_reads.h"

#include <cstring>
#include <memory>

// Walks every index of the leading dimensions in row-major order and copies one run of the last
// dimension each time. For example, dims {4,6}, start {1,2} and edge {2,3} give strides {6,1} and
// runs of 3 elements taken from element offsets 8 and 14. A zero or negative edge copies nothing.
void copy_block(const unsigned char* whole, const std::vector<int32>& dims, const int32* start, const int32* edge,
                std::size_t element_size, unsigned char* out)
{
    const std::size_t rank = dims.size();
    if (rank == 0)
        return;
    for (std::size_t k = 0; k < rank; ++k)
        if (edge[k] <= 0)
            return;
    // Strides of the whole values, in elements.
    std::vector<std::size_t> stride(rank, 1);
    for (std::size_t k = rank - 1; k > 0; --k)
        stride[k - 1] = stride[k] * static_cast<std::size_t>(dims[k]);
    // One run is the block's extent in the last dimension, which is contiguous in `whole` because
    // the last index varies fastest.
    const std::size_t run = static_cast<std::size_t>(edge[rank - 1]) * element_size;
    std::vector<int32> at(rank, 0);   // index within the block, the last dimension left at 0
    for (;;) {
        std::size_t from = 0;
        for (std::size_t k = 0; k < rank; ++k)
            from += static_cast<std::size_t>(start[k] + at[k]) * stride[k];
        std::memcpy(out, whole + from * element_size, run);
        out += run;
        // Odometer over the dimensions before the last: bump the innermost one, and carry outward
        // when it reaches its edge. The carry out of dimension 0 means every run is done.
        std::size_t k = rank - 1;
        while (k > 0) {
            --k;
            if (++at[k] < edge[k])
                break;
            at[k] = 0;
            if (k == 0)
                return;
        }
        // With rank 1 the odometer has nothing to count, and the single run is the whole block.
        if (rank == 1)
            return;
    }
}

ReadCall read_by_rows(const std::vector<int32>& dims, std::size_t element_size, RowsRead rows)
{
    // The scratch buffer is shared by every copy of the returned call and only grows, so repeated
    // partial reads reuse one allocation.
    auto scratch = std::make_shared<std::vector<unsigned char>>();
    return [dims, element_size, rows, scratch](int32* start, int32* edge, void* out) {
        bool whole_rows = true;
        std::size_t row_bytes = element_size;
        for (std::size_t k = 1; k < dims.size(); ++k) {
            // A block takes whole rows only when each dimension after the first starts at 0 and
            // spans its full size; rank 1 therefore always reads directly.
            whole_rows = whole_rows && start[k] == 0 && edge[k] == dims[k];
            row_bytes *= static_cast<std::size_t>(dims[k]);
        }
        if (whole_rows)
            return rows(start[0], edge[0], static_cast<unsigned char*>(out));
        scratch->resize(row_bytes * static_cast<std::size_t>(edge[0]));
        if (!rows(start[0], edge[0], scratch->data()))
            return false;
        // The rows read form a band of edge[0] full rows, so copy_block sees that band as the
        // whole and takes the block from row 0 of it.
        std::vector<int32> band = dims;
        band[0] = edge[0];
        std::vector<int32> from(start, start + dims.size());
        from[0] = 0;
        copy_block(scratch->data(), band, from.data(), edge, element_size, static_cast<unsigned char*>(out));
        return true;
    };
}
