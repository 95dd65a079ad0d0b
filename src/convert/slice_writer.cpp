#include "convert/slice_writer.h"

#include <algorithm>
#include <limits>

#include "core/number_types.h"

namespace {

bool multiply(std::uint64_t& value, std::uint64_t factor)
{
    if (factor != 0 && value > std::numeric_limits<std::uint64_t>::max() / factor)
        return false;
    value *= factor;
    return true;
}

bool ensure_buffer(BlockBuffer& buffer, std::uint64_t bytes)
{
    if (bytes <= buffer.size)
        return true;
    if (bytes > std::numeric_limits<std::size_t>::max())
        return false;
    buffer.data.reset();  // the old buffer goes first, so the peak stays at one buffer
    buffer.size = 0;
    buffer.data.reset(static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(bytes), 1)));
    if (!buffer.data)
        return false;
    buffer.size = static_cast<std::size_t>(bytes);
    return true;
}

} // namespace

SliceResult write_field_slices(int32 number_type, const std::vector<int32>& dims, const ReadCall& read,
                               const WriteCall& write, const BlockLayout& layout, BlockBuffer& buffer)
{
    const std::size_t rank = dims.size();
    if (rank == 0)
        return SliceResult::written;  // a scalar: the SD interface keeps no value for it
    for (int32 size : dims)
        if (size < 0)
            return SliceResult::read_failed;  // a size no read can satisfy

    // A slice is the whole field for rank 1, one index of the first dimension otherwise.
    std::uint64_t slice_elements = 1;
    for (std::size_t i = rank == 1 ? 0 : 1; i < rank; ++i)
        if (!multiply(slice_elements, static_cast<std::uint64_t>(dims[i])))
            return SliceResult::no_memory;
    if (slice_elements == 0)
        return SliceResult::written;
    const std::uint64_t esize = number_type_size(number_type);
    std::uint64_t total_bytes = slice_elements;
    if (esize == 0 || !multiply(total_bytes, esize) ||
        (rank > 1 && !multiply(total_bytes, static_cast<std::uint64_t>(dims[0]))))
        return SliceResult::no_memory;
    if (total_bytes == 0)
        return SliceResult::written;

    const BlockPlan plan = plan_blocks(dims, esize, layout);
    const std::vector<int32>& block = plan.block;
    std::uint64_t block_bytes = esize;
    for (int32 b : block)
        block_bytes *= static_cast<std::uint64_t>(b);
    if (!ensure_buffer(buffer, block_bytes))
        return SliceResult::no_memory;
    if (!layout.chunks.empty() && layout.size_cache)
        layout.size_cache(plan.cache_chunks);

    // Dimensions after `run_dim` are read whole, so each block is a series of runs that are
    // contiguous in the file; one run per block unless chunks cut the leading dimensions.
    std::size_t run_dim = 0;
    for (std::size_t i = rank; i-- > 0;)
        if (block[i] != dims[i]) {
            run_dim = i;
            break;
        }
    const std::vector<std::uint64_t> tail = tails(dims);

    std::vector<int32> origin(rank, 0), edge(rank), start(rank), within(rank);
    for (;;) {
        for (std::size_t i = 0; i < rank; ++i)
            edge[i] = std::min(block[i], dims[i] - origin[i]);
        start = origin;
        if (!read(start.data(), edge.data(), buffer.data.get()))
            return SliceResult::read_failed;

        const std::uint64_t run_bytes = static_cast<std::uint64_t>(edge[run_dim]) * tail[run_dim + 1] * esize;
        std::fill(within.begin(), within.end(), 0);
        const unsigned char* data = buffer.data.get();
        for (;;) {
            std::uint64_t offset = static_cast<std::uint64_t>(origin[run_dim]) * tail[run_dim + 1];
            for (std::size_t i = 0; i < run_dim; ++i)
                offset += static_cast<std::uint64_t>(origin[i] + within[i]) * tail[i + 1];
            if (!write(offset * esize, data, static_cast<std::size_t>(run_bytes)))
                return SliceResult::write_failed;
            data += run_bytes;
            std::size_t i = run_dim;
            while (i-- > 0 && ++within[i] == edge[i])
                within[i] = 0;
            if (i == static_cast<std::size_t>(-1))
                break;
        }

        std::size_t i = rank;
        while (i-- > 0) {
            // In 64 bits: the next origin may lie beyond what an int32 holds.
            if (static_cast<std::int64_t>(origin[i]) + block[i] < dims[i]) {
                origin[i] += block[i];
                break;
            }
            origin[i] = 0;
        }
        if (i == static_cast<std::size_t>(-1))
            return SliceResult::written;
    }
}
