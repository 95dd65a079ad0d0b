// inflate_bench ROUNDS FILE...: the DEFLATE streams of every data set of each file (each chunk, or the
// one stream of a contiguous data set) decoded by every inflate library this build has, in rounds that
// take the libraries in turn; prints per file the median seconds of each and its ratio to zlib's.
// Every stream is also decoded piece by piece (1 MiB at a time), as hdfraw decodes contiguous data sets.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/zlib_streams.h"
#include "core/hdf_libraries.h"
#include "core/number_types.h"
#include "core/stored_blocks.h"

namespace {

// One DEFLATE stream as stored in the file. packed holds its compressed bytes gathered from every
// block, and decoded is the byte count it must inflate to. contiguous marks the single stream of
// an unchunked data set.
struct Stream {
    std::vector<unsigned char> packed;
    std::size_t decoded = 0;
    bool contiguous = false;
};

// Collects the deflate streams of a file's non-coordinate data sets. The SD interface supplies the
// layout and block offsets, and pread on a separate descriptor reads the raw bytes. Returns no
// streams when the file or its info cannot be opened.
std::vector<Stream> streams_of(const char* path)
{
    std::vector<Stream> streams;
    const int fd = ::open(path, O_RDONLY);
    const int32 sd = SDstart(path, DFACC_RDONLY);
    int32 count = 0, attributes = 0;
    if (fd < 0 || sd == FAIL || SDfileinfo(sd, &count, &attributes) == FAIL)
        return streams;
    std::vector<int32> offsets, lengths;
    for (int32 i = 0; i < count; ++i) {
        const int32 sds = SDselect(sd, i);
        char name[H4_MAX_NC_NAME + 1] = {};
        int32 rank = 0, dims[H4_MAX_VAR_DIMS] = {}, type = 0, n = 0;
        if (SDgetinfo(sds, name, &rank, dims, &type, &n) == FAIL || SDiscoordvar(sds)) {
            SDendaccess(sds);
            continue;
        }
        const StoredForm form = stored_form(sds, rank);
        // An unchunked data set is treated as one chunk of its full dimensions, so its grid is 1
        // in every dimension and it yields a single stream.
        std::vector<int32> chunks = form.chunked ? form.chunks : std::vector<int32>(dims, dims + rank);
        std::size_t decoded = number_type_size(type);
        std::vector<int32> grid(static_cast<std::size_t>(rank)), at(static_cast<std::size_t>(rank), 0);
        std::size_t total = 1;
        for (int32 d = 0; d < rank; ++d) {
            // decoded is the byte count of a full chunk: float32 chunks of 10 x 200 x 200 give
            // 1,600,000. A dimension of 4000 gives a grid of 20 chunks by ceiling division, and a
            // chunk length of zero gives a grid of zero and no streams.
            decoded *= static_cast<std::size_t>(chunks[d]);
            grid[d] = chunks[d] > 0 ? (dims[d] + chunks[d] - 1) / chunks[d] : 0;
            total *= static_cast<std::size_t>(grid[d]);
        }
        // Only deflate-coded data sets are walked; the others add no streams.
        for (std::size_t c = 0; form.coding == StoredCoding::deflate && decoded > 0 && c < total; ++c) {
            // A chunk's stream may lie in several blocks, so they are joined in order into one
            // buffer.
            if (chunk_blocks(sds, form.chunked ? at.data() : nullptr, offsets, lengths) && !offsets.empty()) {
                Stream s;
                s.decoded = decoded;
                s.contiguous = !form.chunked;
                for (std::size_t b = 0; b < offsets.size(); ++b) {
                    const std::size_t old = s.packed.size();
                    s.packed.resize(old + static_cast<std::size_t>(lengths[b]));
                    if (::pread(fd, s.packed.data() + old, static_cast<std::size_t>(lengths[b]), offsets[b]) != lengths[b])
                        s.packed.clear();
                }
                streams.push_back(std::move(s));
            }
            // Advances the chunk coordinate like an odometer, last dimension fastest. For a grid
            // of 2 x 3 it runs 0,0 then 0,1, 0,2, 1,0 and so on.
            for (int32 d = rank; d-- > 0;) {
                if (++at[d] < grid[d])
                    break;
                at[d] = 0;
            }
        }
        SDendaccess(sds);
    }
    SDend(sd);
    ::close(fd);
    return streams;
}

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return std::fprintf(stderr, "usage: inflate_bench ROUNDS FILE...\n"), 2;
    const int rounds = std::atoi(argv[1]);
    // The columns are one per library in this build, then hdfraw's choice by size, then the
    // piecewise streaming decoder; times has one slot per column.
    const std::vector<InflateLibrary> libraries = inflate_libraries();
    // The last header column reads zlib when preferred_inflate(0) picks zlib, and streaming
    // otherwise.
    std::printf("| file | streams | MB out | %s | hdfraw's choice by size | pieces (%s) |\n", [&] {
        std::string s;
        for (InflateLibrary l : libraries)
            s += std::string(s.empty() ? "" : " | ") + inflate_library_name(l) + " s (/ zlib)";
        return s;
    }().c_str(), inflate_library_name(preferred_inflate(0)) == std::string("zlib") ? "zlib" : "streaming");
    for (int f = 2; f < argc; ++f) {
        const std::vector<Stream> streams = streams_of(argv[f]);
        std::size_t out_bytes = 0, largest = 0;
        for (const Stream& s : streams)
            out_bytes += s.decoded, largest = std::max(largest, s.decoded);
        // One output buffer, sized by the largest stream, is reused by every decode.
        std::vector<unsigned char> out(largest);
        std::vector<std::vector<double>> times(libraries.size() + 2);
        Inflater inflater;
        StreamInflater stream;
        bool all_ok = true;
        for (int r = 0; r < rounds; ++r) {
            // Each round runs every column over all streams in turn, so slow drift in the machine
            // affects each column alike.
            for (std::size_t l = 0; l < times.size(); ++l) {
                const auto t = std::chrono::steady_clock::now();
                for (const Stream& s : streams) {
                    if (l <= libraries.size()) {
                        // The slot just past the libraries asks preferred_inflate for a library by
                        // each stream's decoded size.
                        const InflateLibrary with = l < libraries.size() ? libraries[l] : preferred_inflate(s.decoded);
                        all_ok &= inflate_exact(inflater, with, s.packed.data(), s.packed.size(), out.data(), s.decoded);
                    } else {
                        // The streaming decoder reads packed bytes through the callback, here a
                        // copy from memory at the requested offset. It is given output 1 MiB at a
                        // time, so a 2.5 MiB stream is decoded as 1, 1 and 0.5 MiB.
                        all_ok &= start_stream(stream, s.packed.size(), s.decoded,
                                               [&s](std::uint64_t at, unsigned char* to, std::size_t bytes) {
                                                   std::memcpy(to, s.packed.data() + at, bytes);
                                                   return true;
                                               });
                        for (std::size_t done = 0; done < s.decoded; done += std::min<std::size_t>(1 << 20, s.decoded - done))
                            all_ok &= continue_stream(stream, out.data(), std::min<std::size_t>(1 << 20, s.decoded - done));
                    }
                }
                times[l].push_back(seconds_since(t));
            }
        }
        std::string name = argv[f];
        // Keeps the base name, at most 40 characters. With no slash, rfind gives npos and npos + 1
        // wraps to 0.
        name = name.substr(name.rfind('/') + 1, 40);
        std::printf("| %s | %zu | %.1f |", name.c_str(), streams.size(), out_bytes / 1e6);
        std::vector<double> medians;
        for (auto& t : times) {
            std::sort(t.begin(), t.end());
            // The median is the middle element after sorting, the upper middle for an even count:
            // 4 rounds take index 2.
            medians.push_back(t[t.size() / 2]);
        }
        for (std::size_t l = 0; l < medians.size(); ++l)
            std::printf(" %.4f (%.2f) |", medians[l], medians[l] / medians[0]);
        std::printf("%s\n", all_ok ? "" : " DECODE FAILED");
    }
    return 0;
}
