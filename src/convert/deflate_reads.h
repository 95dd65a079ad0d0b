// Reading a data set stored as DEFLATE streams without the library's inflate: each chunk's bytes
// read from the file, inflated here, put in this machine's byte order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/slice_writer.h"
#include "core/planned_file.h"

/// What the reads of one field did, for the tests.
struct DeflateReadCounts {
    std::uint64_t inflated = 0;       // chunks (or whole streams) decoded here
    std::uint64_t unwritten = 0;      // chunks never written, read through the library (their fill)
    std::uint64_t handed_back = 0;    // blocks read through the library since a chunk would not decode
};

/// Decoding buffers kept from field to field of one worker: the pages they have touched are used
/// again instead of being faulted in anew for every field; and the input, opened once for all its fields.
struct DeflateBuffers {
    std::vector<std::vector<unsigned char>> spare;
    std::string input;   // the file `fd` reads
    int fd = -1;
    DeflateBuffers() = default;
    DeflateBuffers(const DeflateBuffers&) = delete;
    DeflateBuffers& operator=(const DeflateBuffers&) = delete;
    ~DeflateBuffers();
};

/// Replaces `read` (the library's read of `file`'s values from data set `sds` of file `input`) by one
/// that decodes the data set's DEFLATE chunks itself, and `layout`'s chunks and cache by the stored
/// chunks and a cache of its own; any block it cannot decode (a damaged stream, a size other than the
/// chunk's) is read through the library's read after all. False, with nothing changed, when the data set
/// is stored in another form, or as a coordinate variable, or not with the planned type and shape.
/// A contiguous stream is decoded piece by piece as its blocks are read in order. Its buffers come from,
/// and go back to, `buffers` (none: its own). False too for chunks that decode to fewer than
/// `smallest_chunk` bytes.
bool read_deflate_directly(const std::string& input, int32 sds, const PlannedFile& file, ReadCall& read,
                           BlockLayout& layout, std::shared_ptr<DeflateBuffers> buffers = {},
                           std::shared_ptr<DeflateReadCounts> counts = {}, std::uint64_t smallest_chunk = 0);

/// Chunks smaller than this are read through the library: asking where each lies (SDgetdatainfo,
/// which seeks and reads the chunk's header) and reading it cost more than the faster inflate saves
/// (the MODIS DEM tiles' 6,800 chunks of 1,200 and 2,400 bytes took 1.2 times the library's time).
constexpr std::uint64_t direct_chunk_floor = 8 << 10;
