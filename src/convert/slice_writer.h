// Reading a field block by block and handing its bytes, in file order, to a sink.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "convert/block_plan.h"

/// Reads the hyperslab (start, edge; stride 1) into `buffer`; false when the read failed.
using ReadCall = std::function<bool(int32* start, int32* edge, void* buffer)>;
/// Writes `bytes` bytes at byte `offset` of the output file; false when fewer were written.
using WriteCall = std::function<bool(std::uint64_t offset, const void* data, std::size_t bytes)>;

enum class SliceResult { written, no_memory, read_failed, write_failed };

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

/// The read buffer, reused for every block of every field a worker converts; it only grows.
struct BlockBuffer {
    std::unique_ptr<unsigned char, FreeDeleter> data;
    std::size_t size = 0;
};

/// Reads the field block by block (plan_blocks; for chunked data the plan's cache size goes to
/// layout.size_cache before the first read) and hands each contiguous run of the block to `write` at
/// its offset; the bytes written are the field's values with the last index varying fastest. Nothing
/// is read when the field is empty. `no_memory` when no buffer can be had, also for a number type
/// without size and a non-empty slice of the first dimension.
SliceResult write_field_slices(int32 number_type, const std::vector<int32>& dims, const ReadCall& read,
                               const WriteCall& write, const BlockLayout& layout, BlockBuffer& buffer);
