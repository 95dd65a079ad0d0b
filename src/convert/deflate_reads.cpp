#include "convert/deflate_reads.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "convert/block_plan.h"
#include "convert/byte_swap.h"
#include "convert/zlib_streams.h"
#include "core/hdf_libraries.h"
#include "core/number_types.h"
#include "core/stored_blocks.h"

namespace {

// A chunk decoded whole must stay well within the process's memory aim; larger ones go through the library.
constexpr std::uint64_t largest_chunk = 64ull << 20;

// What a worker keeps of its decoding buffers between fields.
constexpr std::uint64_t kept_buffers = 64ull << 20;

using Shape = std::vector<std::int64_t>;

struct Slot {
    std::uint64_t chunk = std::numeric_limits<std::uint64_t>::max();
    std::vector<unsigned char> values;   // the chunk's values in this machine's order, laid out as a whole chunk
};

struct DirectState {
    int fd = -1;                         // the input, held by `buffers`
    int32 sds = -1;
    bool chunked = true;
    Shape dims, chunks, grid;            // grid: chunks along each dimension
    std::size_t element = 1;
    std::uint64_t chunk_bytes = 0;
    ReadCall library;
    std::shared_ptr<DeflateReadCounts> counts;
    std::shared_ptr<DeflateBuffers> buffers;
    Inflater inflater;
    StreamInflater stream;               // a contiguous stream: decoded as far as the blocks read
    bool stream_loaded = false;          // its blocks are known
    bool stream_started = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stream_blocks;   // offset and length
    std::uint64_t stream_bytes = 0;
    bool broken = false;                 // the stream failed once: the library reads the rest
    InflateLibrary inflate_with = InflateLibrary::zlib;
    std::vector<Slot> cache;
    std::size_t capacity = 1, next_victim = 0;
    std::unordered_map<std::uint64_t, std::size_t> cached;
    Slot scratch;                        // a chunk that one block uses whole: not kept
    std::vector<unsigned char> packed;
    std::vector<int32> offsets, lengths, coordinates, start, edge;
    std::vector<unsigned char> clipped;
    DirectState() = default;
    std::vector<unsigned char> take()
    {
        if (buffers->spare.empty())
            return {};
        std::vector<unsigned char> v = std::move(buffers->spare.back());
        buffers->spare.pop_back();
        return v;
    }
    void give_back(std::vector<unsigned char>&& v)
    {
        std::uint64_t kept = v.capacity();
        for (const auto& spare : buffers->spare)
            kept += spare.capacity();
        if (v.capacity() > 0 && kept <= kept_buffers)
            buffers->spare.push_back(std::move(v));
    }
    DirectState(const DirectState&) = delete;
    DirectState& operator=(const DirectState&) = delete;
    ~DirectState()
    {
        give_back(std::move(scratch.values));
        give_back(std::move(packed));
        for (Slot& slot : cache)
            give_back(std::move(slot.values));
    }
};

bool read_exactly(int fd, std::uint64_t offset, unsigned char* out, std::size_t bytes)
{
    while (bytes > 0) {
        const ssize_t n = ::pread(fd, out, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n, offset += static_cast<std::uint64_t>(n), bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies the box of `extent` at `from_at` in values of `from_shape` to `to_at` in values of `to_shape`;
// trailing dimensions both hold whole are copied as one run.
void copy_box(const unsigned char* from, Shape from_shape, Shape from_at, unsigned char* to, Shape to_shape, Shape to_at,
              Shape extent, std::size_t element)
{
    std::size_t rank = extent.size();
    while (rank > 1 && extent[rank - 1] == from_shape[rank - 1] && extent[rank - 1] == to_shape[rank - 1]) {
        const std::size_t j = rank - 1;
        from_at[j - 1] = from_at[j - 1] * from_shape[j] + from_at[j];
        to_at[j - 1] = to_at[j - 1] * to_shape[j] + to_at[j];
        from_shape[j - 1] *= from_shape[j];
        to_shape[j - 1] *= to_shape[j];
        extent[j - 1] *= extent[j];
        --rank;
    }
    const std::size_t run = static_cast<std::size_t>(extent[rank - 1]) * element;
    Shape at(rank, 0);
    for (;;) {
        std::int64_t f = 0, t = 0;
        for (std::size_t d = 0; d < rank; ++d) {
            f = f * from_shape[d] + from_at[d] + at[d];
            t = t * to_shape[d] + to_at[d] + at[d];
        }
        std::memcpy(to + static_cast<std::size_t>(t) * element, from + static_cast<std::size_t>(f) * element, run);
        std::size_t d = rank - 1;
        while (d-- > 0 && ++at[d] == extent[d])
            at[d] = 0;
        if (d == static_cast<std::size_t>(-1))
            return;
    }
}

// A chunk never written: the library's values for its part of the data set (its fill), laid out as a whole chunk.
bool read_unwritten(DirectState& s, Slot& slot)
{
    const std::size_t rank = s.dims.size();
    s.start.resize(rank);
    s.edge.resize(rank);
    std::uint64_t bytes = s.element;
    Shape extent(rank);
    for (std::size_t d = 0; d < rank; ++d) {
        s.start[d] = static_cast<int32>(s.coordinates[d] * s.chunks[d]);
        s.edge[d] = static_cast<int32>(std::min<std::int64_t>(s.chunks[d], s.dims[d] - s.start[d]));
        extent[d] = s.edge[d];
        bytes *= static_cast<std::uint64_t>(s.edge[d]);
    }
    s.clipped.resize(static_cast<std::size_t>(bytes));
    if (!s.library(s.start.data(), s.edge.data(), s.clipped.data()))
        return false;
    copy_box(s.clipped.data(), extent, Shape(rank, 0), slot.values.data(), s.chunks, Shape(rank, 0), extent, s.element);
    ++s.counts->unwritten;
    return true;
}

// The chunk at s.coordinates into `slot`: its blocks' bytes in order, inflated to exactly one chunk.
bool decode_chunk(DirectState& s, Slot& slot)
{
    slot.values.resize(static_cast<std::size_t>(s.chunk_bytes));
    if (!chunk_blocks(s.sds, s.chunked ? s.coordinates.data() : nullptr, s.offsets, s.lengths))
        return false;
    if (s.offsets.empty())
        return s.chunked && read_unwritten(s, slot);
    std::uint64_t total = 0;
    for (std::size_t b = 0; b < s.offsets.size(); ++b) {
        if (s.offsets[b] < 0 || s.lengths[b] <= 0)
            return false;
        total += static_cast<std::uint64_t>(s.lengths[b]);
    }
    if (s.packed.capacity() == 0)
        s.packed = s.take();
    s.packed.resize(static_cast<std::size_t>(total));
    unsigned char* p = s.packed.data();
    for (std::size_t b = 0; b < s.offsets.size(); ++b) {
        if (!read_exactly(s.fd, static_cast<std::uint64_t>(s.offsets[b]), p, static_cast<std::size_t>(s.lengths[b])))
            return false;
        p += s.lengths[b];
    }
    if (!inflate_exact(s.inflater, s.inflate_with, s.packed.data(), s.packed.size(), slot.values.data(), slot.values.size()))
        return false;
    big_endian_to_native(slot.values.data(), slot.values.size() / s.element, s.element);
    ++s.counts->inflated;
    return true;
}

// The decoded chunk `index` (at s.coordinates), from the cache or decoded into it; null when it does not decode.
const Slot* cached_chunk(DirectState& s, std::uint64_t index, bool keep)
{
    if (!keep) {
        if (s.scratch.values.capacity() == 0)
            s.scratch.values = s.take();
        s.scratch.chunk = std::numeric_limits<std::uint64_t>::max();
        if (!decode_chunk(s, s.scratch))
            return nullptr;
        return &s.scratch;
    }
    const auto found = s.cached.find(index);
    if (found != s.cached.end())
        return &s.cache[found->second];
    std::size_t place = s.cache.size();
    if (place < s.capacity) {
        s.cache.emplace_back();
        s.cache.back().values = s.take();
    } else {
        place = s.next_victim;
        s.next_victim = (s.next_victim + 1) % s.capacity;
        s.cached.erase(s.cache[place].chunk);
    }
    Slot& slot = s.cache[place];
    slot.chunk = std::numeric_limits<std::uint64_t>::max();
    if (!decode_chunk(s, slot))
        return nullptr;
    slot.chunk = index;
    s.cached[index] = place;
    return &slot;
}

// Fills the block (start, edge) from the chunks it covers; false when one of them does not decode.
// A block of a contiguous stream (always a run of consecutive values, as the blocks are planned):
// decoded on from where the last one ended, from the start again if it lies before.
bool read_stream_block(DirectState& s, const int32* start, const int32* edge, unsigned char* out)
{
    const std::size_t rank = s.dims.size();
    std::uint64_t first = 0, count = 1;
    bool whole_after = true;   // the dimensions after this one are read whole
    for (std::size_t d = rank; d-- > 0;) {
        if (!whole_after && edge[d] != 1)
            return false;
        whole_after = whole_after && start[d] == 0 && edge[d] == s.dims[d];
        count *= static_cast<std::uint64_t>(edge[d]);
    }
    for (std::size_t d = 0; d < rank; ++d)
        first = first * static_cast<std::uint64_t>(s.dims[d]) + static_cast<std::uint64_t>(start[d]);
    const std::size_t offset = static_cast<std::size_t>(first) * s.element;
    const std::size_t bytes = static_cast<std::size_t>(count) * s.element;
    if (!s.stream_loaded) {
        if (!chunk_blocks(s.sds, nullptr, s.offsets, s.lengths) || s.offsets.empty())
            return false;
        for (std::size_t b = 0; b < s.offsets.size(); ++b) {
            if (s.offsets[b] < 0 || s.lengths[b] <= 0)
                return false;
            s.stream_blocks.push_back({static_cast<std::uint64_t>(s.offsets[b]), static_cast<std::uint64_t>(s.lengths[b])});
            s.stream_bytes += static_cast<std::uint64_t>(s.lengths[b]);
        }
        s.stream_loaded = true;
    }
    // The stream is its blocks' bytes in order.
    const PackedRead packed = [&s](std::uint64_t at, unsigned char* to, std::size_t bytes) {
        std::uint64_t base = 0;
        for (const auto& [offset, length] : s.stream_blocks) {
            if (bytes == 0)
                return true;
            if (at < base + length) {
                const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, base + length - at));
                if (!read_exactly(s.fd, offset + (at - base), to, piece))
                    return false;
                to += piece, at += piece, bytes -= piece;
            }
            base += length;
        }
        return bytes == 0;
    };
    if ((!s.stream_started || offset < s.stream.position) &&
        !(s.stream_started = start_stream(s.stream, s.stream_bytes, static_cast<std::size_t>(s.chunk_bytes), packed)))
        return false;
    if (!continue_stream(s.stream, nullptr, offset - s.stream.position) || !continue_stream(s.stream, out, bytes))
        return false;
    big_endian_to_native(out, count, s.element);
    ++s.counts->inflated;
    return true;
}

bool read_block(DirectState& s, const int32* start, const int32* edge, unsigned char* out)
{
    if (!s.chunked)
        return read_stream_block(s, start, edge, out);
    const std::size_t rank = s.dims.size();
    Shape first(rank), last(rank), block(rank);
    for (std::size_t d = 0; d < rank; ++d) {
        if (edge[d] <= 0)
            return true;
        first[d] = start[d] / s.chunks[d];
        last[d] = (static_cast<std::int64_t>(start[d]) + edge[d] - 1) / s.chunks[d];
        block[d] = edge[d];
    }
    s.coordinates.assign(first.begin(), first.end());
    Shape from_at(rank), to_at(rank), extent(rank);
    for (;;) {
        std::uint64_t index = 0;
        bool whole = true;   // the block covers the chunk's part of the data set: no later block needs it
        for (std::size_t d = 0; d < rank; ++d) {
            const std::int64_t origin = static_cast<std::int64_t>(s.coordinates[d]) * s.chunks[d];
            const std::int64_t lo = std::max<std::int64_t>(origin, start[d]);
            const std::int64_t hi = std::min<std::int64_t>({origin + s.chunks[d], static_cast<std::int64_t>(start[d]) + edge[d], s.dims[d]});
            whole = whole && lo == origin && hi == std::min(origin + s.chunks[d], s.dims[d]);
            from_at[d] = lo - origin;
            to_at[d] = lo - start[d];
            extent[d] = hi - lo;
            index = index * static_cast<std::uint64_t>(s.grid[d]) + static_cast<std::uint64_t>(s.coordinates[d]);
        }
        const Slot* chunk = cached_chunk(s, index, !whole);
        if (!chunk)
            return false;
        copy_box(chunk->values.data(), s.chunks, from_at, out, block, to_at, extent, s.element);
        std::size_t d = rank;
        while (d-- > 0) {
            if (++s.coordinates[d] <= last[d])
                break;
            s.coordinates[d] = static_cast<int32>(first[d]);
        }
        if (d == static_cast<std::size_t>(-1))
            return true;
    }
}

} // namespace

DeflateBuffers::~DeflateBuffers()
{
    if (fd >= 0)
        ::close(fd);
}

bool read_deflate_directly(const std::string& input, int32 sds, const PlannedFile& file, ReadCall& read,
                           BlockLayout& layout, std::shared_ptr<DeflateBuffers> buffers,
                           std::shared_ptr<DeflateReadCounts> counts, std::uint64_t smallest_chunk)
{
    char name[H4_MAX_NC_NAME + 1] = {};
    int32 rank = 0, number_type = 0, attributes = 0;
    std::vector<int32> dims(H4_MAX_VAR_DIMS, 0);
    if (SDgetinfo(sds, name, &rank, dims.data(), &number_type, &attributes) == FAIL || rank < 1)
        return false;
    dims.resize(static_cast<std::size_t>(rank));
    // Only big-endian values of the planned type and shape are put in order here; a dimension's scale
    // may lie elsewhere than its blocks say in files of the oldest interface.
    const std::size_t element = number_type_size(number_type);
    if (dims != file.dims || number_type != (file.number_type & 0xff) || (number_type & ~0xff) != 0 ||
        (element != 1 && element != 2 && element != 4 && element != 8) || SDiscoordvar(sds) ||
        planned_bytes(file) == 0)
        return false;
    const StoredForm form = stored_form(sds, rank);
    if (form.coding != StoredCoding::deflate)
        return false;
    auto s = std::make_shared<DirectState>();
    s->sds = sds;
    s->buffers = buffers ? std::move(buffers) : std::make_shared<DeflateBuffers>();
    s->element = element;
    s->chunked = form.chunked;
    s->dims.assign(dims.begin(), dims.end());
    s->chunks = s->chunked ? Shape(form.chunks.begin(), form.chunks.end()) : s->dims;
    std::uint64_t bytes = element;
    for (std::size_t d = 0; d < s->dims.size(); ++d) {
        if (s->chunks[d] <= 0 || s->dims[d] <= 0)
            return false;
        s->grid.push_back((s->dims[d] + s->chunks[d] - 1) / s->chunks[d]);
        if (s->chunked && bytes > largest_chunk)
            return false;
        bytes = saturating_product(bytes, static_cast<std::uint64_t>(s->chunks[d]));
    }
    if (s->chunked && (bytes > largest_chunk || bytes < smallest_chunk))
        return false;
    s->chunk_bytes = bytes;
    DeflateBuffers& kept = *s->buffers;
    if (kept.fd < 0 || kept.input != input) {
        if (kept.fd >= 0)
            ::close(kept.fd);
        kept.input = input;
        kept.fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    }
    s->fd = kept.fd;
    if (s->fd < 0)
        return false;
    s->inflate_with = preferred_inflate(static_cast<std::size_t>(bytes));
    s->library = read;
    s->counts = counts ? std::move(counts) : std::make_shared<DeflateReadCounts>();
    read = [s](int32* start, int32* edge, void* buffer) {
        if (!s->broken && read_block(*s, start, edge, static_cast<unsigned char*>(buffer)))
            return true;
        // A stream that failed once is left to the library from there on; a chunk, for its block.
        s->broken = !s->chunked;
        ++s->counts->handed_back;
        return s->library(start, edge, buffer);
    };
    if (s->chunked)
        layout.chunks.assign(form.chunks.begin(), form.chunks.end());
    else
        layout.chunks.clear();
    layout.size_cache = [s](int32 chunks) { s->capacity = static_cast<std::size_t>(std::max<int32>(chunks, 1)); };
    return true;
}
