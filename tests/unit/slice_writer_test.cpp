// Fields read in blocks and written in place: blocks follow the budget and the chunks, every value
// lands where it belongs, failures stop the field, sizes that cannot be are refused.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "convert/slice_writer.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Holds one read's start and edge, copied at the field's rank.
struct Call {
    std::vector<int32> start, edge;
};

// A fake field that records its reads and writes and can fail on the n-th of either. Its value at
// every index is that index's position in row-major order (as int32), so the assembled output shows
// whether every block landed where it belongs.
struct FakeField {
    explicit FakeField(std::vector<int32> sizes, BlockLayout blocks = {}) : dims(std::move(sizes)), layout(std::move(blocks)) {}

    std::vector<int32> dims;
    BlockLayout layout;
    // Calls are counted from 0, and the failing call is itself recorded in reads or writes.
    int fail_read_at = -1;     // the call number (from 0) that fails
    int fail_write_at = -1;
    bool fill = false;         // write the row-major positions into the buffer (int32 fields only)
    std::vector<Call> reads;
    std::vector<std::pair<std::uint64_t, std::size_t>> writes;   // (offset, bytes)
    // Grows to cover the highest byte written. Bytes between writes stay zero.
    Bytes output;
    BlockBuffer buffer;

    ReadCall reader()
    {
        // The call is recorded before the failure check, so a read that fails at call 2 leaves
        // three recorded reads.
        return [this](int32* start, int32* edge, void* data) {
            reads.push_back({std::vector<int32>(start, start + dims.size()), std::vector<int32>(edge, edge + dims.size())});
            if (static_cast<int>(reads.size()) - 1 == fail_read_at)
                return false;
            // Without fill, the buffer stays as the block buffer held it, which the marking test
            // depends on.
            if (fill)
                fill_positions(start, edge, static_cast<int32*>(data));
            return true;
        };
    }
    // Walks the block like an odometer: the innermost index advances first and carries outward on
    // reaching its edge. For a field of 5 by 3 with start {4,0} and edge {1,3}, it writes 12, 13
    // and 14.
    void fill_positions(const int32* start, const int32* edge, int32* data) const
    {
        const std::size_t rank = dims.size();
        std::vector<int32> at(rank, 0);
        for (;;) {
            std::int64_t position = 0;
            for (std::size_t i = 0; i < rank; ++i)
                position = position * dims[i] + start[i] + at[i];
            *data++ = static_cast<int32>(position);
            std::size_t i = rank;
            while (i-- > 0 && ++at[i] == edge[i])
                at[i] = 0;
            // The carry ran past dimension 0, so i wrapped to the largest size_t and every index
            // of the block has been written.
            if (i == static_cast<std::size_t>(-1))
                return;
        }
    }
    WriteCall writer()
    {
        return [this](std::uint64_t offset, const void* data, std::size_t bytes) {
            writes.push_back({offset, bytes});
            if (static_cast<int>(writes.size()) - 1 == fail_write_at)
                return false;
            if (output.size() < offset + bytes)
                output.resize(offset + bytes);
            std::memcpy(output.data() + offset, data, bytes);
            return true;
        };
    }
    SliceResult run(int32 number_type)
    {
        return write_field_slices(number_type, dims, reader(), writer(), layout, buffer);
    }
    std::vector<std::size_t> write_sizes() const
    {
        std::vector<std::size_t> sizes;
        for (const auto& w : writes)
            sizes.push_back(w.second);
        return sizes;
    }
    // Each 4-byte value at slot k must equal k. Both fill and this check use native int32, so byte
    // order cancels out. The check is only meaningful for int32 fields with fill on.
    bool output_in_row_major_order() const
    {
        for (std::size_t k = 0; k * 4 < output.size(); ++k) {
            int32 v;
            std::memcpy(&v, output.data() + k * 4, 4);
            if (v != static_cast<int32>(k))
                return false;
        }
        return true;
    }
};

// A contiguous layout (no chunks) with the given block budget in bytes and the default cache
// budget.
BlockLayout budget(std::uint64_t bytes)
{
    return BlockLayout{bytes, {}, default_cache_budget};
}

TEST(WriteFieldSlices, RankOneIsOneReadAndOneWrite)
{
    FakeField f{{10}};
    // 10 int16 values make one write of 20 bytes.
    EXPECT_EQ(f.run(DFNT_INT16), SliceResult::written);
    ASSERT_EQ(f.reads.size(), 1u);
    EXPECT_EQ(f.reads[0].start, std::vector<int32>{0});
    EXPECT_EQ(f.reads[0].edge, std::vector<int32>{10});
    EXPECT_EQ(f.write_sizes(), std::vector<std::size_t>{20});
}

TEST(WriteFieldSlices, ASmallFieldIsReadInOneBlock)
{
    FakeField f{{4, 3, 2}};
    // 4 × 3 × 2 float32 values make 96 bytes, within the default budget, so one block is enough.
    EXPECT_EQ(f.run(DFNT_FLOAT32), SliceResult::written);
    ASSERT_EQ(f.reads.size(), 1u);
    EXPECT_EQ(f.reads[0].start, (std::vector<int32>{0, 0, 0}));
    EXPECT_EQ(f.reads[0].edge, (std::vector<int32>{4, 3, 2}));
    EXPECT_EQ(f.write_sizes(), std::vector<std::size_t>{96});
}

TEST(WriteFieldSlices, ABudgetOfOneSliceReadsOneSliceOfTheFirstDimensionAtATime)
{
    // 24 bytes is exactly one slice of 3 × 2 float32, so each of the 4 slices is one block,
    // written at offsets 0, 24, 48 and 72.
    FakeField f{{4, 3, 2}, budget(24)};
    EXPECT_EQ(f.run(DFNT_FLOAT32), SliceResult::written);
    ASSERT_EQ(f.reads.size(), 4u);
    for (int32 i = 0; i < 4; ++i) {
        EXPECT_EQ(f.reads[i].start, (std::vector<int32>{i, 0, 0}));
        EXPECT_EQ(f.reads[i].edge, (std::vector<int32>{1, 3, 2}));
        EXPECT_EQ(f.writes[i], (std::pair<std::uint64_t, std::size_t>{24u * i, 24u}));
    }
}

TEST(WriteFieldSlices, BlocksTakeWholeSlicesAndTheLastOneIsPartial)
{
    // The budget holds two rows of 3 int32 (24 bytes). Five rows split as 2, 2 and 1, so the third
    // read starts at row 4 with an edge of 1, and the output is 5 × 3 × 4 = 60 bytes.
    FakeField f{{5, 3}, budget(2 * 3 * 4)};
    f.fill = true;
    EXPECT_EQ(f.run(DFNT_INT32), SliceResult::written);
    ASSERT_EQ(f.reads.size(), 3u);
    EXPECT_EQ(f.reads[2].start, (std::vector<int32>{4, 0}));
    EXPECT_EQ(f.reads[2].edge, (std::vector<int32>{1, 3}));
    EXPECT_EQ(f.output.size(), 60u);
    EXPECT_TRUE(f.output_in_row_major_order());
}

// An empty chunks list means a contiguous field. block is the planned edge, and cache_chunks is
// the number of chunks the plan expects the cache to hold.
struct SplitCase {
    std::vector<int32> dims;
    std::uint64_t budget;
    std::vector<int32> chunks;
    std::uint64_t cache_budget;
    std::vector<int32> block;   // the planned edge
    int32 cache_chunks;
};

// 1 GiB, large enough that the cache budget never constrains these cases.
constexpr std::uint64_t big = 1 << 30;

TEST(WriteFieldSlices, BlocksFollowTheBudgetAndTheChunksAndEveryValueLandsInPlace)
{
    // Worked contiguous cases with int32: for {3,4,5}, a run of 5 values is 20 bytes, so a budget
    // of 20 gives {1,1,5} and 40 gives {1,2,5}. A budget of 8 gives two values. A budget of 1 byte
    // still gives one element. For {10}, a budget of 12 gives 3 values.
    for (const SplitCase& c : {
             // contiguous: whole slices, a slice split along the next dimensions when it is too large
             SplitCase{{3, 4, 5}, 20, {}, big, {1, 1, 5}, 1}, SplitCase{{3, 4, 5}, 40, {}, big, {1, 2, 5}, 1},
             SplitCase{{3, 4, 5}, 8, {}, big, {1, 1, 2}, 1}, SplitCase{{3, 4, 5}, 1, {}, big, {1, 1, 1}, 1},
             SplitCase{{10}, 12, {}, big, {3}, 1}, SplitCase{{2, 3, 4, 5}, 100, {}, big, {1, 1, 4, 5}, 1},
             // chunked, a band of chunks fits the cache: blocks never straddle a band, the cache holds it
             SplitCase{{100, 30}, 2400, {8, 30}, big, {16, 30}, 2}, SplitCase{{6, 6}, 1 << 20, {4, 4}, big, {6, 6}, 4},
             SplitCase{{20, 100, 100}, 4000, {5, 50, 50}, big, {1, 10, 100}, 4},
             SplitCase{{30, 10}, 160, {6, 10}, big, {3, 10}, 1},
             // the first-dimension band is too large, a band of one chunk along two dimensions is not
             SplitCase{{10, 400, 400}, 64000, {10, 20, 20}, 1 << 20, {10, 4, 400}, 20},
             // chunked, not even a chunk fits the cache budget: whole chunks, each read by one block
             SplitCase{{10, 40, 40}, 1024, {10, 20, 20}, 1, {10, 20, 20}, 1},
             SplitCase{{7, 9, 6}, 600, {3, 4, 6}, 1, {3, 4, 6}, 1}}) {
        const BlockLayout layout{c.budget, c.chunks, c.cache_budget};
        // The plan is checked directly, and then the same layout drives a full write with every
        // value placed.
        const BlockPlan plan = plan_blocks(c.dims, 4, layout);
        EXPECT_EQ(plan.block, c.block) << ::testing::PrintToString(c.dims);
        EXPECT_EQ(plan.cache_chunks, c.cache_chunks) << ::testing::PrintToString(c.dims);

        FakeField f{c.dims, layout};
        f.fill = true;
        ASSERT_EQ(f.run(DFNT_INT32), SliceResult::written);
        std::uint64_t total = 4;
        for (int32 d : c.dims)
            total *= static_cast<std::uint64_t>(d);
        EXPECT_EQ(f.output.size(), total);
        EXPECT_TRUE(f.output_in_row_major_order()) << ::testing::PrintToString(c.dims);
        // Each layout has its own check. Contiguous writes must be back to back. With a usable
        // cache, reads must stay within one band of chunks. With a cache of 1 byte, every block
        // starts on a chunk boundary.
        if (c.chunks.empty()) {
            for (std::size_t i = 0; i < f.writes.size(); ++i)   // contiguous blocks go out in order
                EXPECT_EQ(f.writes[i].first, i == 0 ? 0 : f.writes[i - 1].first + f.writes[i - 1].second);
        } else if (c.cache_budget > 1) {
            for (const Call& read : f.reads) {   // no read straddles a band of chunks
                // Reads of a whole band or more are exempt; only shorter reads must not cross a
                // band boundary.
                if (read.edge[0] < c.chunks[0]) {
                    EXPECT_EQ(read.start[0] / c.chunks[0], (read.start[0] + read.edge[0] - 1) / c.chunks[0]);
                }
            }
        } else {
            for (const Call& read : f.reads)   // whole-chunk blocks start on a chunk boundary
                for (std::size_t i = 0; i < c.chunks.size(); ++i)
                    EXPECT_EQ(read.start[i] % c.chunks[i], 0);
        }
    }
}

TEST(WriteFieldSlices, OneBufferServesEveryField)
{
    // The buffer is sized to the 4000-byte budget on the first field. The second field needs only
    // 50 × 10 × 2 = 1000 bytes, yet it keeps the same allocation and size.
    BlockBuffer buffer;
    const auto read = [](int32*, int32*, void*) { return true; };
    const auto write = [](std::uint64_t, const void*, std::size_t) { return true; };
    ASSERT_EQ(write_field_slices(DFNT_INT32, {100, 100}, read, write, budget(4000), buffer), SliceResult::written);
    EXPECT_EQ(buffer.size, 4000u);
    const unsigned char* first = buffer.data.get();
    ASSERT_EQ(write_field_slices(DFNT_INT16, {50, 10}, read, write, budget(4000), buffer), SliceResult::written);
    EXPECT_EQ(buffer.data.get(), first);
    EXPECT_EQ(buffer.size, 4000u);
}

TEST(WriteFieldSlices, FieldsOfManyGibibytesKeepTheBufferAtTheBudget)
{
    BlockBuffer buffer;
    std::uint64_t written = 0, next = 0;
    bool in_order = true;
    const auto read = [](int32*, int32*, void*) { return true; };
    // Offsets must run from 0 without gaps or overlaps, which in_order tracks across every write.
    const auto write = [&](std::uint64_t offset, const void*, std::size_t bytes) {
        in_order = in_order && offset == next;
        next = offset + bytes;
        written += bytes;
        return true;
    };
    // 2147483647 x 2 int32: 16 GiB, with slices far too small and a first dimension far too long for 32 bits of bytes.
    ASSERT_EQ(write_field_slices(DFNT_INT32, {2147483647, 2}, read, write, {}, buffer), SliceResult::written);
    // 2147483647 × 2 × 4 = 17,179,869,176 bytes, far beyond 32 bits, yet the buffer stays within
    // the default block budget.
    EXPECT_EQ(written, 2147483647ull * 8);
    EXPECT_TRUE(in_order);
    EXPECT_LE(buffer.size, default_block_budget);
    // One slice of 3 GiB is split as well.
    written = next = 0;
    // 3 × 2^30 int8 values form one first-dimension slice of 3 GiB, so the blocks must split below
    // the slice.
    ASSERT_EQ(write_field_slices(DFNT_INT8, {1, 3, 1073741824}, read, write, {}, buffer), SliceResult::written);
    EXPECT_EQ(written, 3ull << 30);
    EXPECT_LE(buffer.size, default_block_budget);
}

TEST(WriteFieldSlices, ASliceBufferIsReusedAndDeliveredAsTheReadLeftIt)
{
    // A budget of 2 bytes is one row of 2 int8, so each row is its own read. The marking read
    // fills it with a letter chosen by the row, and "aabbcc" shows the writer gets exactly what
    // the read left, in row order.
    FakeField f{{3, 2}, budget(2)};
    ReadCall marking = [](int32* start, int32*, void* buffer) {
        std::memset(buffer, 'a' + start[0], 2);
        return true;
    };
    EXPECT_EQ(write_field_slices(DFNT_INT8, f.dims, marking, f.writer(), f.layout, f.buffer), SliceResult::written);
    EXPECT_EQ(std::string(f.output.begin(), f.output.end()), "aabbcc");
}

struct EmptyCase {
    std::vector<int32> dims;
    int32 number_type;
};

TEST(WriteFieldSlices, EmptyFieldsAreNeitherReadNorWritten)
{
    // Any zero dimension, or no dimensions at all, counts as written with no reads or writes. The
    // case {3,0} with type 26 is written even though 26 has no size (see the next test), because
    // its slice past the first dimension is empty.
    for (const EmptyCase& c : {EmptyCase{{0, 5}, DFNT_INT32}, EmptyCase{{0}, DFNT_INT16}, EmptyCase{{5, 0, 3}, DFNT_INT8},
                               EmptyCase{{}, DFNT_INT32}, EmptyCase{{3, 0}, 26}}) {
        FakeField f{c.dims};
        EXPECT_EQ(f.run(c.number_type), SliceResult::written);
        EXPECT_TRUE(f.reads.empty());
        EXPECT_TRUE(f.writes.empty());
    }
}

TEST(WriteFieldSlices, NumberTypeWithoutSizeAndANonEmptySliceIsAnAllocationFailure)
{
    // Each of these codes has no element size here, so the field fails before any read.
    for (int32 type : {26, 27, 7, 0, 44}) {
        FakeField f{{2, 3}};
        EXPECT_EQ(f.run(type), SliceResult::no_memory) << type;
        EXPECT_TRUE(f.reads.empty());
    }
    FakeField empty_first{{0, 3}};
    // A zero first dimension does not rescue a sizeless type, because the slice of 3 past it is
    // not empty.
    EXPECT_EQ(empty_first.run(26), SliceResult::no_memory);
}

TEST(WriteFieldSlices, NativeAndLittleEndianFlagsKeepTheElementSize)
{
    for (int32 type : {4101, 16389}) {
        FakeField f{{2, 3}, budget(12)};
        EXPECT_EQ(f.run(type), SliceResult::written);
        // Each row of 3 values makes a 12-byte write, so these flagged codes resolve to a 4-byte
        // element.
        EXPECT_EQ(f.write_sizes(), (std::vector<std::size_t>{12, 12}));
    }
}

TEST(WriteFieldSlices, FieldsBeyondAnyFileSizeAreAnAllocationFailureNotAnOverflow)
{
    // 2 × (2^31−1)^3 overflows 64 bits as an element count. For the second field, 4 × (2^31−1)^2
    // equals 2^64 − 2^34 + 4, which still fits, but times 8 bytes it does not. Both must give
    // no_memory rather than wrapping to a small size.
    FakeField overflowing{{2, 2147483647, 2147483647, 2147483647}};
    EXPECT_EQ(overflowing.run(DFNT_FLOAT64), SliceResult::no_memory);
    FakeField huge{{4, 2147483647, 2147483647}};
    EXPECT_EQ(huge.run(DFNT_FLOAT64), SliceResult::no_memory);
    EXPECT_TRUE(huge.reads.empty());
}

TEST(WriteFieldSlices, AFailedReadStopsTheFieldBeforeItsBlockIsWritten)
{
    // A budget of 8 bytes is one row of 2 int32. Failing read 2 leaves rows 0 and 1 written and
    // row 2 read but never written.
    FakeField f{{5, 2}, budget(8)};
    f.fail_read_at = 2;
    EXPECT_EQ(f.run(DFNT_INT32), SliceResult::read_failed);
    EXPECT_EQ(f.reads.size(), 3u);
    EXPECT_EQ(f.writes.size(), 2u);
}

TEST(WriteFieldSlices, AFailedWriteStopsTheField)
{
    // Write 1 fails after read 1, so no third read is made.
    FakeField f{{5, 2}, budget(8)};
    f.fail_write_at = 1;
    EXPECT_EQ(f.run(DFNT_INT32), SliceResult::write_failed);
    EXPECT_EQ(f.reads.size(), 2u);
}

TEST(WriteFieldSlices, NegativeSizesAreUnreadable)
{
    // A negative dimension is refused as unreadable before any read.
    FakeField f{{3, -2}};
    EXPECT_EQ(f.run(DFNT_INT32), SliceResult::read_failed);
    EXPECT_TRUE(f.reads.empty());
}

TEST(WriteFieldSlices, MoreThanFiveHundredTwelveDimensions)
{
    // 600 dimensions, all 1 except the first, which is 3. A budget of one int16 gives three 2-byte
    // blocks, each read with a start of all 600 entries.
    std::vector<int32> dims(600, 1);
    dims[0] = 3;
    FakeField f{dims, budget(2)};
    EXPECT_EQ(f.run(DFNT_INT16), SliceResult::written);
    ASSERT_EQ(f.reads.size(), 3u);
    EXPECT_EQ(f.reads[2].start.size(), 600u);
    EXPECT_EQ(f.reads[2].start[0], 2);
    EXPECT_EQ(f.write_sizes(), (std::vector<std::size_t>{2, 2, 2}));
}

} // namespace
