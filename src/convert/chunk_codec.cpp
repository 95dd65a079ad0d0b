/*
 * Builds compressed chunk data in three ways: it pads an edge chunk to the full chunk shape, it
 * produces any byte range of HDF5-style shuffled data, and it makes zlib streams. StreamCompressor
 * keeps a level and, when built with libdeflate, a compressor object; otherwise it uses zlib.
 * compress makes a whole zlib stream in one go. piece makes raw DEFLATE pieces, each with its own
 * Adler-32, that joined_stream concatenates under one zlib header with a combined checksum. Every
 * piece except the last must be made with `last` false, so that it ends on a byte boundary without
 * a final block.
 */
#include "convert/chunk_codec.h"

#include <zlib.h>

#include <algorithm>

#ifdef HDFRAW_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "core/huge_pages.h"

// Copies a row-major part of shape `count` into a zero-filled buffer of shape `chunk`, one
// innermost row at a time; `count` must have the chunk's rank. Example: chunk {4,4}, count {2,3},
// size 1: two 3-byte rows land at offsets 0 and 4 of 16 bytes.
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
    // Any zero extent means no data, so the whole chunk stays zero.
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
        // Odometer step over every dimension but the last, which each run covers whole.
        std::size_t d = rank - 1;
        while (d-- > 0) {
            if (++at[d] < count[d])
                break;
            at[d] = 0;
        }
    }
    return out;
}

// Yields bytes [begin, end) of the shuffled form without shuffling the rest. Byte p of that form
// is byte p/elements of element p%elements. Example: size 2, plain a0 a1 b0 b1 c0 c1 shuffles to
// a0 b0 c0 a1 b1 c1, so the range [2,4) is c0 a1.
void shuffle_range(const std::string& plain, std::size_t size, std::size_t begin, std::size_t end, std::string& out)
{
    end = std::min(end, plain.size());
    const std::size_t elements = size ? plain.size() / size : 0;
    // HDF5 leaves one-byte values and single elements as they are.
    if (size <= 1 || elements <= 1 || begin >= end) {
        out.assign(plain, std::min(begin, plain.size()), end > begin ? end - begin : 0);
        return;
    }
    resize_huge(out, end - begin);
    char* to = &out[0];
    const char* from = plain.data();
    const std::size_t planes = elements * size;
    // Each pass copies a stretch that lies within one byte plane, striding `size` through the
    // source.
    for (std::size_t at = begin; at < std::min(end, planes);) {
        const std::size_t plane = at / elements, first = at % elements;
        const std::size_t last = std::min(elements, first + (std::min(end, planes) - at));
        const char* source = from + plane;
        for (std::size_t i = first; i < last; ++i)
            *to++ = source[i * size];
        at += last - first;
    }
    // When plain.size() is not a multiple of `size`, the leftover bytes stay at the end,
    // unshuffled.
    for (std::size_t at = std::max(begin, planes); at < end; ++at)   // bytes past the last whole element
        *to++ = from[at];
}

std::string shuffled_range(const std::string& plain, std::size_t size, std::size_t begin, std::size_t end)
{
    std::string out;
    shuffle_range(plain, size, begin, end, out);
    return out;
}

// If libdeflate cannot make a compressor, for instance for a level it rejects, the pointer is null
// and both methods use zlib.
StreamCompressor::StreamCompressor(int level) : level_(level)
{
#ifdef HDFRAW_HAVE_LIBDEFLATE
    // Faster than zlib at the same level here, and a little smaller.
    libdeflate_ = libdeflate_alloc_compressor(level);
#endif
}

StreamCompressor::~StreamCompressor()
{
#ifdef HDFRAW_HAVE_LIBDEFLATE
    if (libdeflate_)
        libdeflate_free_compressor(static_cast<libdeflate_compressor*>(libdeflate_));
#endif
}

// Sizes `out` to the compressor's bound before compressing, then trims it to the bytes written. A
// failure returns false with `out` empty.
bool StreamCompressor::compress(const char* data, std::size_t size, std::string& out)
{
#ifdef HDFRAW_HAVE_LIBDEFLATE
    if (libdeflate_) {
        auto* c = static_cast<libdeflate_compressor*>(libdeflate_);
        resize_huge(out, libdeflate_zlib_compress_bound(c, size));
        const std::size_t n = libdeflate_zlib_compress(c, data, size, &out[0], out.size());
        out.resize(n);
        return n > 0;
    }
#endif
    uLongf length = ::compressBound(static_cast<uLong>(size));
    resize_huge(out, length);
    if (::compress2(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(data), static_cast<uLong>(size),
                    level_) != Z_OK) {
        out.clear();
        return false;
    }
    out.resize(length);
    return true;
}

std::string zlib_stream(const std::string& data, int level)
{
    StreamCompressor compressor(level);
    std::string out;
    return compressor.compress(data.data(), data.size(), out) ? out : std::string{};
}

namespace {

// zlib's raw DEFLATE of `data`, flushed to a byte boundary unless `last`.
bool zlib_piece(const char* data, std::size_t size, int level, bool last, std::string& out)
{
    z_stream z{};
    // windowBits of -15 gives raw DEFLATE with no header or trailer and a 32 KiB window, so pieces
    // can follow one another under a single zlib header.
    if (::deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    resize_huge(out, ::deflateBound(&z, static_cast<uLong>(size)) + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    int status = Z_OK;
    for (;;) {
        // A sync flush ends the piece on a byte boundary with an empty stored block, so the next
        // piece can follow directly; Z_FINISH writes the final block instead.
        status = ::deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        // With a sync flush, output space left over means deflate has written everything.
        // Otherwise the buffer is doubled, keeping what was already written, and deflate is called
        // again.
        if (status == Z_STREAM_END || (!last && status == Z_OK && z.avail_out > 0))
            break;
        if (status != Z_OK && status != Z_BUF_ERROR)
            break;
        const std::size_t done = out.size() - z.avail_out;
        out.resize(out.size() * 2);
        z.next_out = reinterpret_cast<Bytef*>(&out[done]);
        z.avail_out = static_cast<uInt>(out.size() - done);
    }
    out.resize(out.size() - z.avail_out);
    ::deflateEnd(&z);
    return status == Z_STREAM_END || (status == Z_OK && !last);
}

// A complete raw DEFLATE stream made continuable: its final block marked not final (found by inflating
// it block by block, as zlib's gzjoin does) and an empty stored block after it, which ends on a byte
// boundary - what zlib's sync flush writes.
bool continuable(std::string& raw)
{
    z_stream z{};
    if (::inflateInit2(&z, -15) != Z_OK)
        return false;
    // Inflated bytes are thrown away; only the bit positions of block boundaries matter here.
    unsigned char sink[1 << 16];
    z.next_in = reinterpret_cast<Bytef*>(&raw[0]);
    z.avail_in = static_cast<uInt>(raw.size());
    std::size_t block = 0, end = 0;
    bool done = false;
    for (;;) {
        z.next_out = sink;
        z.avail_out = sizeof sink;
        const int status = ::inflate(&z, Z_BLOCK);
        // The bit position reached: whole bytes consumed, less the bits still unused in the last
        // byte.
        const std::size_t at = static_cast<std::size_t>(z.total_in) * 8 - static_cast<std::size_t>(z.data_type & 7);
        if (status == Z_STREAM_END) {
            done = end > 0;
            break;
        }
        if (status != Z_OK && !(status == Z_BUF_ERROR && z.avail_in > 0))
            break;
        // At a block boundary: the next block's header starts here, or (64: the last block was read) the
        // stream ends here - inflate's own end does not say where in its last byte.
        if ((z.data_type & 128) && !(z.data_type & 64))
            block = at;
        else if (z.data_type & 128)
            end = at;
    }
    ::inflateEnd(&z);
    // Fails unless the stream ended and the position of its end was seen.
    if (!done)
        return false;
    // DEFLATE packs bits from the least significant bit first, so this clears BFINAL, the first
    // bit of the last block's header.
    raw[block / 8] = static_cast<char>(raw[block / 8] & ~(1 << (block % 8)));
    // Cuts the stream at its end bit and zeroes the unused high bits of the last byte.
    raw.resize((end + 7) / 8);
    if (end % 8)
        raw[end / 8] = static_cast<char>(raw[end / 8] & ((1 << (end % 8)) - 1));
    // Example: end at bit 13 gives (13+3+7)/8 = 2 bytes, so bits 13 to 15 are the stored block's
    // header; end at bit 6 gives 2 bytes, with the header in bits 6 to 8.
    raw.resize((end + 3 + 7) / 8, '\0');   // three zero bits: a stored block, not final; then the byte's end
    raw.append("\0\0\xff\xff", 4);      // its length 0 and the length's complement
    return true;
}

} // namespace

bool StreamCompressor::piece(const char* data, std::size_t size, bool last, std::uint32_t& adler, std::string& out)
{
    // The checksum covers this piece's uncompressed bytes alone; joined_stream combines the
    // checksums in order.
    adler = static_cast<std::uint32_t>(::adler32_z(::adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data), size));
#ifdef HDFRAW_HAVE_LIBDEFLATE
    if (libdeflate_) {
        auto* c = static_cast<libdeflate_compressor*>(libdeflate_);
        resize_huge(out, libdeflate_deflate_compress_bound(c, size));
        const std::size_t n = libdeflate_deflate_compress(c, data, size, &out[0], out.size());
        out.resize(n);
        // libdeflate always ends with a final block, so every piece except the last is rewritten
        // by continuable.
        return n > 0 && (last || continuable(out));
    }
#endif
    return zlib_piece(data, size, level_, last, out);
}

std::string deflate_piece(const std::string& data, int level, bool last, std::uint32_t& adler)
{
    StreamCompressor compressor(level);
    std::string out;
    return compressor.piece(data.data(), data.size(), last, adler, out) ? out : std::string{};
}

// pieces, adlers and lengths must line up index by index, with lengths in uncompressed bytes as
// adler32_combine needs. The last piece must have been made with `last` true, or the stream has no
// final block.
std::string joined_stream(const std::vector<std::string>& pieces, const std::vector<std::uint32_t>& adlers,
                          const std::vector<std::size_t>& lengths)
{
    // Six bytes beyond the pieces: the two-byte header and the four-byte checksum.
    std::size_t total = 6;
    for (const std::string& p : pieces)
        total += p.size();
    std::string out;
    reserve_huge(out, total);
    out.assign("\x78\x5e", 2);   // DEFLATE, 32 KiB window, the default levels' flag
    uLong adler = ::adler32(0, nullptr, 0);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        out += pieces[i];
        adler = ::adler32_combine(adler, adlers[i], static_cast<z_off_t>(lengths[i]));
    }
    // zlib's format stores the Adler-32 trailer most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(adler >> shift & 0xff);
    return out;
}
