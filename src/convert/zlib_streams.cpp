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
    if (in_bytes > std::numeric_limits<uInt>::max() || out_bytes > std::numeric_limits<uInt>::max())
        return false;
    if (!inflater.zlib) {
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
    if (in_bytes > std::numeric_limits<std::uint32_t>::max() || out_bytes > std::numeric_limits<std::uint32_t>::max())
        return false;
    if (!inflater.isal)
        inflater.isal = {new inflate_state{}, [](void* p) { delete static_cast<inflate_state*>(p); }};
    inflate_state& state = *static_cast<inflate_state*>(inflater.isal.get());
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

#ifdef HDFRAW_HAVE_ISAL
bool restart(StreamInflater& stream)
{
    if (!stream.state)
        stream.state = {new inflate_state{}, [](void* p) { delete static_cast<inflate_state*>(p); }};
    inflate_state& state = *static_cast<inflate_state*>(stream.state.get());
    isal_inflate_init(&state);
    state.next_in = const_cast<std::uint8_t*>(stream.in);
    state.avail_in = static_cast<std::uint32_t>(stream.in_bytes);
    state.crc_flag = ISAL_ZLIB;
    return true;
}

bool produce(StreamInflater& stream, unsigned char* out, std::size_t bytes, bool last)
{
    inflate_state& state = *static_cast<inflate_state*>(stream.state.get());
    state.next_out = out;
    state.avail_out = static_cast<std::uint32_t>(bytes);
    while (state.avail_out > 0) {
        const std::uint32_t before = state.avail_out;
        if (isal_inflate(&state) != ISAL_DECOMP_OK)
            return false;
        if (state.block_state == ISAL_BLOCK_FINISH || state.avail_out == before)
            break;
    }
    if (state.avail_out != 0)
        return false;
    if (!last)
        return true;
    // The end: the stream must end here, its checksum checked.
    unsigned char extra = 0;
    state.next_out = &extra;
    state.avail_out = 1;
    return isal_inflate(&state) == ISAL_DECOMP_OK && state.block_state == ISAL_BLOCK_FINISH && state.avail_out == 1;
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
    z_stream& z = *static_cast<z_stream*>(stream.state.get());
    z.next_in = const_cast<Bytef*>(stream.in);
    z.avail_in = static_cast<uInt>(stream.in_bytes);
    return true;
}

bool produce(StreamInflater& stream, unsigned char* out, std::size_t bytes, bool last)
{
    z_stream& z = *static_cast<z_stream*>(stream.state.get());
    z.next_out = out;
    z.avail_out = static_cast<uInt>(bytes);
    const int status = inflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    return z.avail_out == 0 && (last ? status == Z_STREAM_END : status == Z_OK || status == Z_STREAM_END);
}
#endif

} // namespace

bool start_stream(StreamInflater& stream, const unsigned char* in, std::size_t in_bytes, std::size_t total)
{
    if (in_bytes > std::numeric_limits<std::uint32_t>::max())
        return false;
    stream.in = in;
    stream.in_bytes = in_bytes;
    stream.total = total;
    stream.position = 0;
    return restart(stream);
}

bool continue_stream(StreamInflater& stream, unsigned char* out, std::size_t bytes)
{
    if (bytes > stream.total - stream.position)
        return false;
    // Dropped bytes pass through a small buffer; a piece at most 1 GiB at a time (the decoders count in 32 bits).
    unsigned char dropped[1 << 16];
    while (bytes > 0) {
        const std::size_t piece = std::min<std::size_t>(bytes, out ? std::size_t{1} << 30 : sizeof dropped);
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
