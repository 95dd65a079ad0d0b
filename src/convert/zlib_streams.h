// Decoding one zlib stream of known decoded size, with the fastest inflate this build has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/// The inflate libraries this build may have; zlib is always there.
enum class InflateLibrary { zlib, libdeflate, isal };

/// The libraries this build has, zlib first.
std::vector<InflateLibrary> inflate_libraries();

/// The library's name, as its package names it.
const char* inflate_library_name(InflateLibrary library);

/// The library chosen for streams that decode to `bytes` bytes, from measurements on real granules.
InflateLibrary preferred_inflate(std::size_t bytes);

/// One worker's decoder state, reused from stream to stream.
struct Inflater {
    std::unique_ptr<void, void (*)(void*)> zlib{nullptr, nullptr};
    std::unique_ptr<void, void (*)(void*)> libdeflate{nullptr, nullptr};
    std::unique_ptr<void, void (*)(void*)> isal{nullptr, nullptr};
};

/// Reads `bytes` bytes of a stream from its byte `at` into `out`; false when they cannot be read.
using PackedRead = std::function<bool(std::uint64_t at, unsigned char* out, std::size_t bytes)>;

/// One zlib stream decoded piece by piece, in order, with ISA-L where the build has it, zlib otherwise;
/// its bytes read a window at a time, so that memory stays small whatever the stream's size.
struct StreamInflater {
    std::unique_ptr<void, void (*)(void*)> state{nullptr, nullptr};
    PackedRead read_packed;
    std::uint64_t packed_bytes = 0;      // the stream's length
    std::uint64_t packed_position = 0;   // how far it has been read
    std::vector<unsigned char> window;
    std::size_t total = 0;               // the bytes it decodes to
    std::size_t position = 0;            // the bytes decoded so far
};

/// Starts decoding (again) a stream of `packed_bytes` bytes read by `read_packed`, which must decode to
/// `total` bytes; false when no decoder can be had.
bool start_stream(StreamInflater& stream, std::uint64_t packed_bytes, std::size_t total, PackedRead read_packed);

/// The next `bytes` decoded bytes into `out` (null: dropped); false when the stream is damaged or cannot
/// be read, ends elsewhere than at its total, or fails its checksum at its end.
bool continue_stream(StreamInflater& stream, unsigned char* out, std::size_t bytes);

/// Decodes the zlib stream in[0, in_bytes) with `library` into exactly out[0, out_bytes): false when
/// the stream is damaged, fails its checksum, or decodes to any other size.
bool inflate_exact(Inflater& inflater, InflateLibrary library, const unsigned char* in, std::size_t in_bytes,
                   unsigned char* out, std::size_t out_bytes);
