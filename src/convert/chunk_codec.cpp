#include "convert/chunk_codec.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

#ifdef HDFRAW_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

std::string padded_chunk(const std::string& part, const std::vector<std::size_t>& count, const std::vector<std::size_t>& chunk,
                         std::size_t size)
{
    if (count == chunk || chunk.empty())
        return part;
    std::size_t whole = size;
    for (const std::size_t n : chunk)
        whole *= n;
    std::string out(whole, '\0');
    const std::size_t rank = chunk.size();
    for (const std::size_t n : count)
        if (n == 0)
            return out;
    const std::size_t run = count[rank - 1] * size;
    std::vector<std::size_t> at(rank, 0);
    for (std::size_t from = 0; from + run <= part.size(); from += run) {
        std::size_t offset = 0;
        for (std::size_t d = 0; d < rank; ++d)
            offset = offset * chunk[d] + at[d];
        out.replace(offset * size, run, part, from, run);
        std::size_t d = rank - 1;
        while (d-- > 0) {
            if (++at[d] < count[d])
                break;
            at[d] = 0;
        }
    }
    return out;
}

std::string shuffled_range(const std::string& plain, std::size_t size, std::size_t begin, std::size_t end)
{
    end = std::min(end, plain.size());
    const std::size_t elements = size ? plain.size() / size : 0;
    // HDF5 leaves one-byte values and single elements as they are.
    if (size <= 1 || elements <= 1 || begin >= end)
        return plain.substr(begin, end > begin ? end - begin : 0);
    std::string out;
    out.resize(end - begin);
    char* to = &out[0];
    const char* from = plain.data();
    const std::size_t planes = elements * size;
    for (std::size_t at = begin; at < std::min(end, planes);) {
        const std::size_t plane = at / elements, first = at % elements;
        const std::size_t last = std::min(elements, first + (std::min(end, planes) - at));
        const char* source = from + plane;
        for (std::size_t i = first; i < last; ++i)
            *to++ = source[i * size];
        at += last - first;
    }
    for (std::size_t at = std::max(begin, planes); at < end; ++at)   // bytes past the last whole element
        *to++ = from[at];
    return out;
}

std::string zlib_stream(const std::string& data, int level)
{
#ifdef HDFRAW_HAVE_LIBDEFLATE
    // Faster than zlib at the same level here, and a little smaller.
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(level), &libdeflate_free_compressor);
    if (compressor) {
        std::string out(libdeflate_zlib_compress_bound(compressor.get(), data.size()), '\0');
        const std::size_t n = libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), &out[0], out.size());
        if (n > 0) {
            out.resize(n);
            return out;
        }
    }
#endif
    uLongf length = ::compressBound(static_cast<uLong>(data.size()));
    std::string out(length, '\0');
    if (::compress2(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(data.data()),
                    static_cast<uLong>(data.size()), level) != Z_OK)
        return {};
    out.resize(length);
    return out;
}

std::string deflate_piece(const std::string& data, int level, bool last, std::uint32_t& adler)
{
    adler = static_cast<std::uint32_t>(::adler32(::adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()),
                                                 static_cast<uInt>(data.size())));
    z_stream z{};
    if (::deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out(::deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    int status = Z_OK;
    for (;;) {
        status = ::deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (status == Z_STREAM_END || (!last && status == Z_OK && z.avail_out > 0))
            break;
        if (status != Z_OK && status != Z_BUF_ERROR)
            break;
        const std::size_t done = out.size() - z.avail_out;
        out.resize(out.size() * 2);
        z.next_out = reinterpret_cast<Bytef*>(&out[done]);
        z.avail_out = static_cast<uInt>(out.size() - done);
    }
    const std::size_t done = out.size() - z.avail_out;
    ::deflateEnd(&z);
    if (status != Z_STREAM_END && !(status == Z_OK && !last))
        return {};
    out.resize(done);
    return out;
}

std::string joined_stream(const std::vector<std::string>& pieces, const std::vector<std::uint32_t>& adlers,
                          const std::vector<std::size_t>& lengths)
{
    std::string out("\x78\x5e", 2);   // DEFLATE, 32 KiB window, the default levels' flag
    uLong adler = ::adler32(0, nullptr, 0);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        out += pieces[i];
        adler = ::adler32_combine(adler, adlers[i], static_cast<z_off_t>(lengths[i]));
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(adler >> shift & 0xff);
    return out;
}
