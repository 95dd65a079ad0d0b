#include "convert/block_plan.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

} // namespace

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b)
{
    if (b != 0 && a > max_u64 / b)
        return max_u64;
    return a * b;
}

std::vector<std::uint64_t> tails(const std::vector<int32>& dims)
{
    std::vector<std::uint64_t> tail(dims.size() + 1, 1);
    for (std::size_t j = dims.size(); j-- > 0;)
        tail[j] = saturating_product(tail[j + 1], static_cast<std::uint64_t>(dims[j]));
    return tail;
}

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

