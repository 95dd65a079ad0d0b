// A netCDF-4 chunk as HDF5 stores it under shuffle and deflate: padded to the whole chunk, its bytes
// shuffled, deflated as one zlib stream or as pieces compressed apart and joined into one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// `part` (the values of a chunk inside the array, `count` along each dimension, `size` bytes each) in a
/// whole chunk of `chunk` values along each dimension, the rest zero.
std::string padded_chunk(const std::string& part, const std::vector<std::size_t>& count, const std::vector<std::size_t>& chunk,
                         std::size_t size);

/// Bytes [begin, end) of HDF5's shuffle of `plain` (elements of `size` bytes) into `out`: first bytes of
/// every element, then second bytes, and so on.
void shuffle_range(const std::string& plain, std::size_t size, std::size_t begin, std::size_t end, std::string& out);

/// shuffle_range's bytes as a new string.
std::string shuffled_range(const std::string& plain, std::size_t size, std::size_t begin, std::size_t end);

/// A compressor of whole zlib streams at one level, kept for every chunk a process compresses (its tables
/// are large: made once, they cost nothing per chunk).
class StreamCompressor {
public:
    explicit StreamCompressor(int level);
    ~StreamCompressor();
    StreamCompressor(const StreamCompressor&) = delete;
    StreamCompressor& operator=(const StreamCompressor&) = delete;

    /// The `size` bytes at `data` as one zlib stream into `out` (whose room is kept from one call to the
    /// next); false on failure.
    bool compress(const char* data, std::size_t size, std::string& out);

    /// The `size` bytes at `data` as a piece of a stream (see deflate_piece) into `out`; false on failure.
    bool piece(const char* data, std::size_t size, bool last, std::uint32_t& adler, std::string& out);

private:
    int level_;
    void* libdeflate_ = nullptr;
};

/// `data` as one zlib stream at `level` (1 to 9); "" on failure.
std::string zlib_stream(const std::string& data, int level);

/// `data` as raw DEFLATE at `level`, ending on a byte boundary and not final unless `last`, so that
/// pieces compressed apart can follow one another in one stream; `adler` is their Adler-32.
std::string deflate_piece(const std::string& data, int level, bool last, std::uint32_t& adler);

/// The zlib stream of the pieces `deflate_piece` made, in order, of `lengths` bytes with `adlers`.
std::string joined_stream(const std::vector<std::string>& pieces, const std::vector<std::uint32_t>& adlers,
                          const std::vector<std::size_t>& lengths);
