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

/// Bytes [begin, end) of HDF5's shuffle of `plain` (elements of `size` bytes): first bytes of every
/// element, then second bytes, and so on.
std::string shuffled_range(const std::string& plain, std::size_t size, std::size_t begin, std::size_t end);

/// `data` as one zlib stream at `level` (1 to 9).
std::string zlib_stream(const std::string& data, int level);

/// `data` as raw DEFLATE at `level`, ending on a byte boundary and not final unless `last`, so that
/// pieces compressed apart can follow one another in one stream; `adler` is their Adler-32.
std::string deflate_piece(const std::string& data, int level, bool last, std::uint32_t& adler);

/// The zlib stream of the pieces `deflate_piece` made, in order, of `lengths` bytes with `adlers`.
std::string joined_stream(const std::vector<std::string>& pieces, const std::vector<std::uint32_t>& adlers,
                          const std::vector<std::size_t>& lengths);
