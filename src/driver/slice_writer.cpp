#include <algorithm>
#include <cstdlib>
#include <limits>

#include "driver/field_output.h"

namespace {

constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

bool multiply(std::uint64_t& value, std::uint64_t factor)
{
    if (factor != 0 && value > max_u64 / factor)
        return false;
    value *= factor;
    return true;
}

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b)
{
    return multiply(a, b) ? a : max_u64;
}

// tail[j]: the number of elements of one index of dimension j - 1, that is the product of dims[j..].
std::vector<std::uint64_t> tails(const std::vector<int32>& dims)
{
    std::vector<std::uint64_t> tail(dims.size() + 1, 1);
    for (std::size_t j = dims.size(); j-- > 0;)
        tail[j] = saturating_product(tail[j + 1], static_cast<std::uint64_t>(dims[j]));
    return tail;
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

namespace {

struct Split {
    std::vector<int32> block;
    std::size_t dim;   // where the block stops taking whole steps: before it whole steps, after it whole dimensions
};

// Whole consecutive slices of the first dimension as far as `budget` goes, heights a multiple of
// step[k] along the dimension k where the split falls, whole steps before it, whole dimensions after it.
Split budget_block(const std::vector<int32>& dims, std::uint64_t element_size, std::uint64_t budget,
                   const std::vector<int32>& step)
{
    const std::size_t rank = dims.size();
    const std::vector<std::uint64_t> tail = tails(dims);
    std::uint64_t lead = 1;   // elements of the steps taken along dimensions before k
    for (std::size_t k = 0; k < rank; ++k) {
        const std::uint64_t per_index = saturating_product(saturating_product(lead, tail[k + 1]), element_size);
        if (saturating_product(per_index, static_cast<std::uint64_t>(step[k])) <= budget) {
            std::uint64_t height = budget / per_index;
            height -= height % static_cast<std::uint64_t>(step[k]);
            std::vector<int32> block(step.begin(), step.begin() + static_cast<std::ptrdiff_t>(k));
            block.push_back(static_cast<int32>(std::min<std::uint64_t>(height, static_cast<std::uint64_t>(dims[k]))));
            block.insert(block.end(), dims.begin() + static_cast<std::ptrdiff_t>(k) + 1, dims.end());
            return {block, k};
        }
        lead = saturating_product(lead, static_cast<std::uint64_t>(step[k]));
    }
    return {step, rank};   // one step is more than the budget: read exactly that
}

std::uint64_t chunks_touched(const std::vector<int32>& extent, const std::vector<int32>& chunks)
{
    std::uint64_t count = 1;
    for (std::size_t i = 0; i < extent.size(); ++i)
        count = saturating_product(count, (static_cast<std::uint64_t>(extent[i]) + chunks[i] - 1) / chunks[i]);
    return count;
}

int32 to_int32(std::uint64_t v) { return static_cast<int32>(std::min<std::uint64_t>(v, std::numeric_limits<int32>::max())); }

} // namespace

BlockPlan plan_blocks(const std::vector<int32>& dims, std::uint64_t element_size, const BlockLayout& layout)
{
    const std::size_t rank = dims.size();
    const std::uint64_t budget = std::max<std::uint64_t>(layout.budget, 1);
    const bool chunked = layout.chunks.size() == rank &&
                         std::all_of(layout.chunks.begin(), layout.chunks.end(), [](int32 c) { return c > 0; });
    if (!chunked)
        return {budget_block(dims, element_size, budget, std::vector<int32>(rank, 1)).block, 1};

    std::vector<int32> chunks(rank);
    std::uint64_t chunk_bytes = element_size;
    for (std::size_t i = 0; i < rank; ++i) {
        chunks[i] = std::min(layout.chunks[i], dims[i]);
        chunk_bytes = saturating_product(chunk_bytes, static_cast<std::uint64_t>(chunks[i]));
    }
    // A band of level L is one chunk along dimensions 0 to L and whole dimensions after L. Blocks are
    // read band after band, so a cache of one band decompresses each chunk once; the outermost level
    // whose band fits the cache budget gives the fewest, longest runs in the output file.
    for (std::size_t level = 0; level < rank; ++level) {
        std::vector<int32> band = dims;
        std::copy(chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>(level) + 1, band.begin());
        if (saturating_product(chunks_touched(band, chunks), chunk_bytes) > layout.cache_budget)
            continue;
        std::vector<int32> step(rank, 1);
        std::copy(chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>(level), step.begin());
        Split split = budget_block(dims, element_size, budget, step);
        int32& height = split.block[level];
        if (split.dim == level && height < dims[level]) {
            // Whole chunks, or a part that never straddles two of them.
            if (height > chunks[level])
                height -= height % chunks[level];
            else
                while (chunks[level] % height != 0)
                    --height;
        }
        std::vector<int32> extent = split.block;   // what the cache must cover while this block's band is read
        if (split.dim >= level)
            std::copy(dims.begin() + static_cast<std::ptrdiff_t>(level) + 1, dims.end(),
                      extent.begin() + static_cast<std::ptrdiff_t>(level) + 1);
        return {split.block, to_int32(chunks_touched(extent, chunks))};
    }
    return {chunks, 1};   // one chunk is more than the cache may hold: read whole chunks, each once
}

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
    const intn element_size = DFKNTsize(number_type);
    std::uint64_t total_bytes = slice_elements;
    if (element_size <= 0 || !multiply(total_bytes, static_cast<std::uint64_t>(element_size)) ||
        (rank > 1 && !multiply(total_bytes, static_cast<std::uint64_t>(dims[0]))))
        return SliceResult::no_memory;
    if (total_bytes == 0)
        return SliceResult::written;

    const std::uint64_t esize = static_cast<std::uint64_t>(element_size);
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
