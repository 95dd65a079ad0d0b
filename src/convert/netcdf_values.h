// The values of the netCDF file's variables: each chunk's bytes from where the reference file says
// they are (an output file, the input file, inline), decoded and stored through libnetcdf.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/netcdf_library.h"

/// What a variable's chunks are: numpy's dtype ("<f4"), the array's and the chunks' lengths, zlib or not.
struct ChunkLayout {
    std::string dtype;
    std::vector<std::size_t> shape, chunks;
    bool zlib = false;
};

/// The files chunks are read from, each opened once; the reference file's templates ("{{d}}").
class ChunkSources {
public:
    explicit ChunkSources(std::map<std::string, std::string> templates) : templates_(std::move(templates)) {}
    ~ChunkSources();
    ChunkSources(const ChunkSources&) = delete;
    ChunkSources& operator=(const ChunkSources&) = delete;

    /// `length` bytes at `offset` of the file `url` names (templates resolved); false when they cannot be read.
    bool read(const std::string& url, std::uint64_t offset, std::uint64_t length, std::string& bytes);

private:
    std::map<std::string, std::string> templates_;
    std::map<std::string, int> open_;
};

/// The values of the chunk `key` ("0.3") whose reference is `value`, inside the array (edges cut off), in
/// the host's byte order, with where they start and how many there are along each dimension; returns why
/// they cannot be had, "" on success.
std::string read_chunk(const ChunkLayout& layout, const std::string& key, const std::string& value, ChunkSources& sources,
                       std::vector<std::size_t>& start, std::vector<std::size_t>& count, std::string& bytes);

/// Stores the chunk `key` ("0.3") of variable `variable`, whose reference is `value` (a JSON
/// [url, offset, length] or "base64:..."); returns why it failed, "" on success.
std::string put_chunk(const NetcdfLibrary& nc, int file, int variable, const ChunkLayout& layout, const std::string& key, const std::string& value,
                      ChunkSources& sources);
