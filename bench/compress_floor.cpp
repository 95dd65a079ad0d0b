// compress_floor CHUNKS LENGTHS: the floor of the netCDF file's compression - every chunk's shuffled bytes
// (CHUNKS, one after the other, LENGTHS their byte counts one a line) deflated at level 4 in this one
// process, by hdfraw's own zlib stream (libdeflate where built with it) and by zlib's compress2 (what
// HDF5's deflate filter calls). Prints the seconds and bytes of each, timed around the compression only.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert/chunk_codec.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CHUNKS LENGTHS\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream list(argv[2]);
    std::vector<std::string> chunks;
    std::size_t at = 0, length = 0;
    while (list >> length && at + length <= all.size()) {
        chunks.push_back(all.substr(at, length));
        at += length;
    }
    const auto now = [] { return std::chrono::steady_clock::now(); };
    const auto started = now();
    std::size_t ours = 0;
    for (const std::string& c : chunks)
        ours += zlib_stream(c, 4).size();
    const double ours_seconds = std::chrono::duration<double>(now() - started).count();
    const auto again = now();
    std::size_t zlib = 0;
    std::string out;
    for (const std::string& c : chunks) {
        uLongf n = ::compressBound(static_cast<uLong>(c.size()));
        out.resize(n);
        ::compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(c.data()), static_cast<uLong>(c.size()), 4);
        zlib += n;
    }
    const double zlib_seconds = std::chrono::duration<double>(now() - again).count();
    std::printf("%zu chunks %zu bytes: hdfraw's %.4f s %zu bytes, zlib %.4f s %zu bytes\n", chunks.size(), at, ours_seconds,
                ours, zlib_seconds, zlib);
    return 0;
}
