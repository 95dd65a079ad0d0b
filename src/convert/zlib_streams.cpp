/*
 * Decodes zlib streams in two ways. inflate_exact decodes a whole in-memory stream in one call
 * with zlib, libdeflate or ISA-L. It keeps each library's decoder in the caller's Inflater and
 * creates it on first use. start_stream followed by continue_stream decodes one stream in order,
 * pulling compressed bytes a window at a time through read_packed. On the piece that reaches the
 * total, it checks that the stream ends exactly there. The streaming path uses ISA-L when the
 * build has it and zlib otherwise.
 */
#include "convert/zlib_streams.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#ifdef HDFRAW_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#ifdef HDFRAW_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

std::vector<InflateLibrary> inflate_libraries()
{
    // zlib is always linked, so it comes first. The optional libraries are appended according to
    // the build flags.
    std::vector<InflateLibrary> found{InflateLibrary::zlib};
#ifdef HDFRAW_HAVE_LIBDEFLATE
    found.push_back(InflateLibrary::libdeflate);
#endif
#ifdef HDFRAW_HAVE_ISAL
    found.push_back(InflateLibrary::isal);
#endif
    return found;
}

const char* inflate_library_name(InflateLibrary library)
{
    switch (library) {
    case InflateLibrary::libdeflate: return "libdeflate";
    case InflateLibrary::isal: return "isa-l";
    case InflateLibrary::zlib: break;
    }
    return "zlib";
}

InflateLibrary preferred_inflate(std::size_t bytes)
{
    // Measured by bench/inflate_bench on the real granules, as a share of zlib's time: libdeflate 0.18-0.39
    // on streams of 100 KB and more, ISA-L 0.26-0.43; on the DEM tiles' 6,800 chunks of at most 2,400
    // bytes the two are within the noise (0.82-0.89 against 0.89-1.01). libdeflate for every size.
    (void)bytes;
#if defined HDFRAW_HAVE_LIBDEFLATE
    return InflateLibrary::libdeflate;
#elif defined HDFRAW_HAVE_ISAL
    return InflateLibrary::isal;
#else
    return InflateLibrary::zlib;
#endif
}

namespace {

bool with_zlib(Inflater& inflater, const unsigned char* in, std::size_t in_bytes, unsigned char* out, std::size_t out_bytes)
{
    // zlib counts in uInt, which is narrower than size_t on common 64-bit platforms. The casts
    // below would truncate larger sizes, so those sizes are refused.
    if (in_bytes > std::numeric_limits<uInt>::max() || out_bytes > std::numeric_limits<uInt>::max())
        return false;
    if (!inflater.zlib) {
        // On first use the z_stream is allocated and initialised. If init fails it is freed, so
        // the Inflater never holds a half-made state.
        auto* stream = new z_stream{};
        if (inflateInit(stream) != Z_OK) {
            delete stream;
            return false;
        }
        inflater.zlib = {stream, [](void* p) {
                             inflateEnd(static_cast<z_stream*>(p));
                             delete static_cast<z_stream*>(p);
                         }};
    } else if (inflateReset(static_cast<z_stream*>(inflater.zlib.get())) != Z_OK) {
        return false;
    }
    z_stream& stream = *static_cast<z_stream*>(inflater.zlib.get());
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = static_cast<uInt>(in_bytes);
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(out_bytes);
    // Z_FINISH with all the input and output given decodes in one call. Z_STREAM_END alone would
    // accept a short result, which is why total_out is compared. Example: a stream that decodes to
    // 90 bytes into a 100-byte buffer ends with Z_STREAM_END but total_out 90, so the call returns
    // false.
    return inflate(&stream, Z_FINISH) == Z_STREAM_END && stream.total_out == out_bytes;
}

#ifdef HDFRAW_HAVE_LIBDEFLATE
bool with_libdeflate(Inflater& inflater, const unsigned char* in, std::size_t in_bytes, unsigned char* out,
                     std::size_t out_bytes)
{
    if (!inflater.libdeflate) {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        if (!d)
            return false;
        inflater.libdeflate = {d, [](void* p) { libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(p)); }};
    }
    // No actual size asked for: the library then insists on exactly out_bytes.
    return libdeflate_zlib_decompress(static_cast<libdeflate_decompressor*>(inflater.libdeflate.get()), in, in_bytes,
                                      out, out_bytes, nullptr) == LIBDEFLATE_SUCCESS;
}
#endif

#ifdef HDFRAW_HAVE_ISAL
bool with_isal(Inflater& inflater, const unsigned char* in, std::size_t in_bytes, unsigned char* out, std::size_t out_bytes)
{
    // ISA-L also counts in 32 bits, so larger buffers are refused.
    if (in_bytes > std::numeric_limits<std::uint32_t>::max() || out_bytes > std::numeric_limits<std::uint32_t>::max())
        return false;
    if (!inflater.isal)
        inflater.isal = {new inflate_state{}, [](void* p) { delete static_cast<inflate_state*>(p); }};
    inflate_state& state = *static_cast<inflate_state*>(inflater.isal.get());
    // The state is allocated once but reinitialised on every call, because each stateless decode
    // starts from a fresh state.
    isal_inflate_init(&state);
    state.next_in = const_cast<std::uint8_t*>(in);
    state.avail_in = static_cast<std::uint32_t>(in_bytes);
    state.next_out = out;
    state.avail_out = static_cast<std::uint32_t>(out_bytes);
    state.crc_flag = ISAL_ZLIB;   // the zlib header and its Adler-32 checked
    return isal_inflate_stateless(&state) == ISAL_DECOMP_OK && state.total_out == out_bytes;
}
#endif

} // namespace

// A library that is not compiled in has no case here and falls to zlib. Asking for it in a
// zlib-only build still decodes.
bool inflate_exact(Inflater& inflater, InflateLibrary library, const unsigned char* in, std::size_t in_bytes,
                   unsigned char* out, std::size_t out_bytes)
{
    switch (library) {
#ifdef HDFRAW_HAVE_LIBDEFLATE
    case InflateLibrary::libdeflate: return with_libdeflate(inflater, in, in_bytes, out, out_bytes);
#endif
#ifdef HDFRAW_HAVE_ISAL
    case InflateLibrary::isal: return with_isal(inflater, in, in_bytes, out, out_bytes);
#endif
    default: break;
    }
    return with_zlib(inflater, in, in_bytes, out, out_bytes);
}

namespace {

// Compressed bytes are read this much at a time.
constexpr std::size_t window_bytes = 256 << 10;

// The next window of the stream's bytes; false at its end or when they cannot be read.
bool refill(StreamInflater& stream, const unsigned char*& next, std::size_t& available)
{
    // Returning false here tells produce that no more input is coming.
    if (stream.packed_position >= stream.packed_bytes)
        return false;
    // The last window may be shorter. Example: a 600 KiB stream is read as 256, 256 and 88 KiB.
    const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(window_bytes, stream.packed_bytes - stream.packed_position));
    // The buffer is reused, so the previous window's bytes are overwritten. produce refills only
    // once the decoder's avail_in reaches 0.
    stream.window.resize(window_bytes);
    if (!stream.read_packed(stream.packed_position, stream.window.data(), bytes))
        return false;
    stream.packed_position += bytes;
    next = stream.window.data();
    available = bytes;
    return true;
}

#ifdef HDFRAW_HAVE_ISAL
bool restart(StreamInflater& stream)
{
    if (!stream.state)
        stream.state = {new inflate_state{}, [](void* p) { delete static_cast<inflate_state*>(p); }};
    inflate_state& state = *static_cast<inflate_state*>(stream.state.get());
    isal_inflate_init(&state);
    // Setting avail_in to 0 makes the first produce call refill. Any input left over from an
    // earlier stream is dropped.
    state.avail_in = 0;
    state.crc_flag = ISAL_ZLIB;
    return true;
}

// Fills out[0, bytes) (with `last`, also checks that the stream ends there); false otherwise.
bool produce(StreamInflater& stream, unsigned char* out, std::size_t bytes, bool last)
{
    inflate_state& state = *static_cast<inflate_state*>(stream.state.get());
    unsigned char extra = 0;
    state.next_out = out;
    state.avail_out = static_cast<std::uint32_t>(bytes);
    // When last is set and out is full, one extra byte of room is given. If the stream finishes
    // without writing into it, the stream ended exactly at the total and its checksum was read. If
    // the byte gets filled, the stream is longer than the total.
    for (bool tail = false;;) {
        if (state.avail_out == 0) {
            if (!last || tail)
                return !last || state.block_state == ISAL_BLOCK_FINISH;
            // One byte of room more: the stream must end, its checksum read, without using it.
            tail = true;
            state.next_out = &extra;
            state.avail_out = 1;
        }
        if (state.avail_in == 0 && state.block_state != ISAL_BLOCK_FINISH) {
            const unsigned char* next = nullptr;
            std::size_t available = 0;
            // If refill fails, avail_in stays 0. isal_inflate then makes no progress, and the
            // check below returns false.
            if (refill(stream, next, available)) {
                state.next_in = const_cast<std::uint8_t*>(next);
                state.avail_in = static_cast<std::uint32_t>(available);
            }
        }
        const std::uint32_t room = state.avail_out, input = state.avail_in;
        if (isal_inflate(&state) != ISAL_DECOMP_OK)
            return false;
        if (state.block_state == ISAL_BLOCK_FINISH)
            return last && (tail ? state.avail_out == 1 : state.avail_out == 0);
        if (state.avail_out == room && state.avail_in == input)
            return false;   // no progress: the stream ends early
    }
}
#else
bool restart(StreamInflater& stream)
{
    if (!stream.state) {
        auto* z = new z_stream{};
        if (inflateInit(z) != Z_OK) {
            delete z;
            return false;
        }
        stream.state = {z, [](void* p) {
                            inflateEnd(static_cast<z_stream*>(p));
                            delete static_cast<z_stream*>(p);
                        }};
    } else if (inflateReset(static_cast<z_stream*>(stream.state.get())) != Z_OK) {
        return false;
    }
    static_cast<z_stream*>(stream.state.get())->avail_in = 0;
    return true;
}

bool produce(StreamInflater& stream, unsigned char* out, std::size_t bytes, bool last)
{
    z_stream& z = *static_cast<z_stream*>(stream.state.get());
    unsigned char extra = 0;
    z.next_out = out;
    z.avail_out = static_cast<uInt>(bytes);
    for (bool tail = false;;) {
        if (z.avail_out == 0) {
            if (!last || tail)
                return !last;
            tail = true;   // one byte of room more: the stream must end there
            z.next_out = &extra;
            z.avail_out = 1;
        }
        if (z.avail_in == 0) {
            const unsigned char* next = nullptr;
            std::size_t available = 0;
            if (refill(stream, next, available)) {
                z.next_in = const_cast<Bytef*>(next);
                z.avail_in = static_cast<uInt>(available);
            }
        }
        // With Z_NO_FLUSH, zlib reports Z_BUF_ERROR when it can make no progress, for example when
        // input runs out before the end.
        const int status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_STREAM_END)
            return last && (tail ? z.avail_out == 1 : z.avail_out == 0);
        if (status != Z_OK)
            return false;   // damaged, or no progress: the stream ends early
    }
}
#endif

} // namespace

// All counters are reset and the decoder restarted, so one StreamInflater can be reused for stream
// after stream.
bool start_stream(StreamInflater& stream, std::uint64_t packed_bytes, std::size_t total, PackedRead read_packed)
{
    stream.read_packed = std::move(read_packed);
    stream.packed_bytes = packed_bytes;
    stream.packed_position = 0;
    stream.total = total;
    stream.position = 0;
    return restart(stream);
}

bool continue_stream(StreamInflater& stream, unsigned char* out, std::size_t bytes)
{
    // position never passes total, so this subtraction cannot wrap.
    if (bytes > stream.total - stream.position)
        return false;
    // Dropped bytes pass through a small buffer; a piece at most 1 GiB at a time (the decoders count in 32 bits).
    unsigned char dropped[1 << 16];
    while (bytes > 0) {
        // Example: skipping 200,000 bytes with a null out takes pieces of 65,536 three times, then
        // 3,392.
        const std::size_t piece = std::min<std::size_t>(bytes, out ? std::size_t{1} << 30 : sizeof dropped);
        // Only the piece that reaches total exactly sets last, which triggers the end-of-stream
        // check.
        const bool last = stream.position + piece == stream.total;
        if (!produce(stream, out ? out : dropped, piece, last))
            return false;
        stream.position += piece;
        bytes -= piece;
        if (out)
            out += piece;
    }
    return true;
}
