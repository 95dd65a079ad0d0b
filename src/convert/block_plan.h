// How a field is cut into reads: blocks of about a fixed size, aligned to chunks or tiles.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <hdf.h>

/// About this many bytes are read per call: small enough to stay in cache, large enough that
/// the libraries' per-call cost vanishes.
constexpr std::uint64_t default_block_budget = 1 << 20;

/// The decompressed chunks the library may keep for one field: enough to hold a band of chunks
/// along the first dimension of typical products, well under the process's memory aim of 64 MiB.
constexpr std::uint64_t default_cache_budget = 48 << 20;

/// How a field is cut into reads.
struct BlockLayout {
    std::uint64_t budget = default_block_budget;        // bytes per read, unless one chunk is larger
    std::vector<int32> chunks;                           // chunk or tile lengths per dimension; empty if none
    std::uint64_t cache_budget = default_cache_budget;  // bytes of chunks the library may cache
    std::function<void(int32 chunks)> size_cache = {};  // sets the library's chunk cache; chunked data only
};

struct BlockPlan {
    std::vector<int32> block;   // the edge of every read (the last ones along a dimension may be shorter)
    int32 cache_chunks = 1;     // chunks the library's cache must hold so that each is decompressed once
};

/// How to read a field of `dims` (all > 0) and `element_size` bytes: whole consecutive slices of the
/// first dimension as far as the budget goes, a slice split along the following dimensions when it is
/// larger. For chunked data, when a band of chunks along the first dimension fits the cache budget,
/// the same blocks (never straddling a band) with a cache of one band; otherwise chunk-aligned blocks
/// of whole chunks with a cache of one block's chunks.
BlockPlan plan_blocks(const std::vector<int32>& dims, std::uint64_t element_size, const BlockLayout& layout);

/// a * b, or the largest value when that overflows.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b);

/// tail[j]: the elements of one index of dimension j - 1, that is the product of dims[j..] (saturating).
std::vector<std::uint64_t> tails(const std::vector<int32>& dims);
