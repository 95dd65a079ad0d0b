/*
 * Gets each chunk's bytes from where its reference points, either a range of a file named by a URL
 * with "{{name}}" templates or inline base64 text. It then inflates them when the layout is zlib,
 * cuts a stored whole edge chunk down to the part inside the array and swaps the elements to host
 * byte order. put_chunk stores the result through libnetcdf. ChunkSources keeps one descriptor per
 * resolved path for all reads and closes them when destroyed.
 */
#include "convert/netcdf_values.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "core/attribute_values.h"
#include "core/huge_pages.h"
#include "core/json_parts.h"

namespace {

// Each digit adds 6 bits and a byte comes out whenever 8 are held, so 4 digits give 3 bytes and 2
// digits before '=' give 1 byte, with 4 bits dropped. Decoding stops at the first '='. Any other
// character, whitespace included, fails. Only the low bits of value are ever read, so its high
// bits may shift off.
bool base64_decode(const std::string& text, std::string& bytes)
{
    bytes.clear();
    unsigned value = 0;
    int bits = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= 'A' && c <= 'Z')
            digit = c - 'A';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            digit = c - '0' + 52;
        else if (c == '+')
            digit = 62;
        else if (c == '/')
            digit = 63;
        else if (c == '=')
            break;
        else
            return false;
        value = value << 6 | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>(value >> bits & 0xff);
        }
    }
    return true;
}

// True when the low byte of a 16-bit 1 is stored first.
bool little_endian_host()
{
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// The element bytes in the host's order.
void to_host_order(const std::string& dtype, std::string& bytes)
{
    // The element size is the number after numpy's order character and kind, so "<f4" gives 4.
    // Nothing is swapped for one-byte elements, for '|' (no order), or when the dtype's order is
    // already the host's. Any character other than '>' counts as little-endian.
    const std::size_t size = static_cast<std::size_t>(std::atoi(dtype.c_str() + 2));
    const bool big = dtype[0] == '>';
    if (size < 2 || dtype[0] == '|' || big != little_endian_host())
        return;
    for (std::size_t i = 0; i + size <= bytes.size(); i += size)
        for (std::size_t a = i, b = i + size - 1; a < b; ++a, --b)
            std::swap(bytes[a], bytes[b]);
}

// The part of a whole chunk (lengths `chunks`) that lies inside the array (lengths `count`), in C order.
std::string inside(const std::string& whole, const std::vector<std::size_t>& chunks, const std::vector<std::size_t>& count,
                   std::size_t size)
{
    // The last dimension's count elements are contiguous in the whole chunk, so each step appends
    // one run of that many elements. The offset uses the chunk's lengths as strides. Example:
    // chunks {4,4}, count {2,3}, f4: runs of 12 bytes at byte offsets 0 and 16.
    const std::size_t rank = chunks.size();
    std::string out;
    std::vector<std::size_t> at(rank, 0);
    const std::size_t run = count[rank - 1] * size;
    for (;;) {
        std::size_t offset = 0;
        for (std::size_t d = 0; d < rank; ++d)
            offset = offset * chunks[d] + at[d];
        out.append(whole, offset * size, run);
        // Odometer over every dimension but the last, which stays 0. When dimension 0 wraps, d
        // steps past zero to the largest size_t and the walk is done. Rank 1 returns after one
        // run.
        std::size_t d = rank - 1;
        while (d-- > 0) {
            if (++at[d] < count[d])
                break;
            at[d] = 0;
        }
        if (d == static_cast<std::size_t>(-1))
            return out;
    }
}

} // namespace

// Paths that failed to open are cached as -1 and are not closed.
ChunkSources::~ChunkSources()
{
    for (const auto& [name, fd] : open_)
        if (fd >= 0)
            ::close(fd);
}

bool ChunkSources::read(const std::string& url, std::uint64_t offset, std::uint64_t length, std::string& bytes)
{
    std::string path;
    for (std::size_t i = 0; i < url.size();) {
        // A "{{" with no "}}" after it is copied literally. A template name not in templates_
        // fails the read.
        const std::size_t close = url.compare(i, 2, "{{") == 0 ? url.find("}}", i) : std::string::npos;
        if (close == std::string::npos) {
            path += url[i++];
            continue;
        }
        const auto at = templates_.find(url.substr(i + 2, close - i - 2));
        if (at == templates_.end())
            return false;
        path += at->second;
        i = close + 2;
    }
    auto at = open_.find(path);
    // A failed open is cached too, so a missing file is not tried again.
    if (at == open_.end())
        at = open_.emplace(path, ::open(path.c_str(), O_RDONLY | O_CLOEXEC)).first;
    if (at->second < 0)
        return false;
    resize_huge(bytes, static_cast<std::size_t>(length));
    std::size_t done = 0;
    // pread may return less than asked. Reads are repeated until length bytes arrive, retried on
    // EINTR, and an early end of file fails.
    while (done < bytes.size()) {
        const ssize_t n = ::pread(at->second, &bytes[done], bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Each key index times the chunk length gives start, and count is clipped at the array's edge.
// Example: shape {10}, chunks {4}, key "2", f4: start 8, count 2, whole 16 bytes, part 8 bytes.
// Rank 0 gives whole = part = one element.
std::string read_chunk(const ChunkLayout& layout, const std::string& key, const std::string& value, ChunkSources& sources,
                       std::vector<std::size_t>& start, std::vector<std::size_t>& count, std::string& bytes)
{
    const std::size_t rank = layout.shape.size();
    const std::size_t size = static_cast<std::size_t>(std::atoi(layout.dtype.c_str() + 2));
    start.assign(rank, 0);
    count.assign(rank, 0);
    std::size_t whole = size, part = size;
    const char* p = key.c_str();
    for (std::size_t d = 0; d < rank; ++d) {
        char* end = nullptr;
        start[d] = static_cast<std::size_t>(std::strtoull(p, &end, 10)) * layout.chunks[d];
        p = *end == '.' ? end + 1 : end;
        if (start[d] >= layout.shape[d])
            return "chunk " + key + " lies outside the array";
        count[d] = std::min(layout.chunks[d], layout.shape[d] - start[d]);
        whole *= layout.chunks[d];
        part *= count[d];
    }
    // A JSON array must have exactly three items: url, byte offset, byte length.
    if (!value.empty() && value[0] == '[') {
        const std::vector<std::string> items = json_items(value);
        if (items.size() != 3 ||
            !sources.read(json_string_text(items[0]), std::strtoull(items[1].c_str(), nullptr, 10),
                          std::strtoull(items[2].c_str(), nullptr, 10), bytes))
            return "chunk " + key + " cannot be read";
    } else {
        const std::string text = json_string_text(value);
        if (text.rfind("base64:", 0) != 0 || !base64_decode(text.substr(7), bytes))
            return "chunk " + key + " is no reference";
    }
    // The inflate buffer is the whole chunk's size, so data that inflates to more than that fails.
    if (layout.zlib) {
        std::string plain(whole, '\0');
        uLongf length = static_cast<uLongf>(plain.size());
        if (::uncompress(reinterpret_cast<Bytef*>(&plain[0]), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                         static_cast<uLong>(bytes.size())) != Z_OK)
            return "chunk " + key + " does not inflate";
        plain.resize(length);
        bytes.swap(plain);
    }
    // Edge chunks may be stored whole or already cut. Only whole ones are cut here, and anything
    // else must then have part bytes.
    if (bytes.size() == whole && whole != part && rank > 0)
        bytes = inside(bytes, layout.chunks, count, size);
    if (bytes.size() != part)
        return "chunk " + key + " holds " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(part);
    to_host_order(layout.dtype, bytes);
    return {};
}

// Rank 0 variables are written with put_var, the rest as the start/count hyperslab.
std::string put_chunk(const NetcdfLibrary& nc, int file, int variable, const ChunkLayout& layout, const std::string& key, const std::string& value,
                      ChunkSources& sources)
{
    std::vector<std::size_t> start, count;
    std::string bytes;
    if (std::string why = read_chunk(layout, key, value, sources, start, count, bytes); !why.empty())
        return why;
    const std::size_t rank = layout.shape.size();
    const int status = rank == 0 ? nc.put_var(file, variable, bytes.data())
                                 : nc.put_vara(file, variable, start.data(), count.data(), bytes.data());
    return status == NC_NOERR ? std::string{} : "chunk " + key + ": " + nc.strerror(status);
}
