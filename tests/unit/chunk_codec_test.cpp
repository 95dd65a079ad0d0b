// The netCDF file's chunks as HDF5 reads them under shuffle and deflate: shuffled pieces that join into
// the whole shuffle, pieces deflated apart that zlib inflates as one stream (checksum included), edge
// chunks padded, and the compressor processes that make them: every task back once, failures said.
#include <signal.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "convert/chunk_codec.h"
#include "convert/chunk_compressors.h"

namespace {

// Values of the entropy of real radiances: a smooth field and a few bits of noise.
std::string radiance_like(std::size_t bytes)
{
    std::string out(bytes, '\0');
    unsigned noise = 12345;
    for (std::size_t i = 0; i < bytes; ++i) {
        noise = noise * 1103515245u + 12345u;
        out[i] = static_cast<char>((i / 4096) % 200 + (noise >> 28));
    }
    return out;
}

std::string inflated(const std::string& stream, std::size_t length)
{
    std::string out(length + 1, '\0');
    uLongf n = static_cast<uLongf>(out.size());
    if (::uncompress(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(stream.data()),
                     static_cast<uLong>(stream.size())) != Z_OK)
        return "not a zlib stream";
    out.resize(n);
    return out;
}

} // namespace

TEST(ChunkCodec, ShuffledPiecesJoinIntoTheShuffleOfEveryElementSize)
{
    const std::string plain = radiance_like(8 * 1001 + 8);
    for (const std::size_t size : {1u, 2u, 4u, 8u}) {
        for (const std::size_t bytes : {size, 7 * size, plain.size()}) {
            const std::string values = plain.substr(0, bytes);
            const std::size_t n = bytes / size;
            std::string expected(bytes, '\0');
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j < size; ++j)
                    expected[n > 1 ? j * n + i : i * size + j] = values[i * size + j];
            const std::string whole = shuffled_range(values, size, 0, bytes);
            EXPECT_EQ(whole, expected) << size << " " << bytes;
            std::string joined;
            for (std::size_t from = 0; from < bytes; from += 333)
                joined += shuffled_range(values, size, from, std::min(bytes, from + 333));
            EXPECT_EQ(joined, whole) << size << " " << bytes;
        }
    }
}

TEST(ChunkCodec, PiecesDeflatedApartInflateAsOneStream)
{
    // Lengths whose streams end at every bit of their last byte, and empty pieces.
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{777}, std::size_t{100000}, std::size_t{1} << 20}) {
        const std::string data = radiance_like(bytes);
        for (const int level : {1, 4, 9}) {
            EXPECT_EQ(inflated(zlib_stream(data, level), data.size()), data) << level;
            for (const std::size_t pieces : {1u, 2u, 5u}) {
                std::vector<std::string> parts;
                std::vector<std::uint32_t> adlers;
                std::vector<std::size_t> lengths;
                for (std::size_t k = 0; k < pieces; ++k) {
                    const std::size_t begin = data.size() * k / pieces, end = data.size() * (k + 1) / pieces;
                    std::uint32_t adler = 0;
                    parts.push_back(deflate_piece(data.substr(begin, end - begin), level, k + 1 == pieces, adler));
                    adlers.push_back(adler);
                    lengths.push_back(end - begin);
                    ASSERT_FALSE(parts.back().empty());
                }
                const std::string stream = joined_stream(parts, adlers, lengths);
                EXPECT_TRUE(inflated(stream, data.size()) == data) << bytes << " " << level << " " << pieces;
                std::string damaged = stream;
                damaged[damaged.size() - 1] ^= 1;   // the checksum is checked: it must be the whole's
                EXPECT_EQ(inflated(damaged, data.size()), "not a zlib stream");
            }
        }
    }
}

TEST(ChunkCodec, EdgeChunksArePaddedWithZeros)
{
    // 2 x 3 values of 2 bytes in a chunk of 3 x 4.
    const std::string part = "aabbccddeeff";
    const std::string whole = padded_chunk(part, {2, 3}, {3, 4}, 2);
    EXPECT_EQ(whole, std::string("aabbcc\0\0ddeeff\0\0", 16) + std::string(8, '\0'));
    EXPECT_EQ(padded_chunk(part, {2, 3}, {2, 3}, 2), part);
    EXPECT_EQ(padded_chunk("abc", {3}, {5}, 1), std::string("abc\0\0", 5));
}

TEST(ChunkCompressors, EveryTaskComesBackOnceAndFailuresAreSaid)
{
    struct Case {
        int processes;
        std::size_t tasks;
        std::size_t failing;    // a task that fails, or none
        bool dies;              // its process is killed instead
        const char* reason;
    };
    const std::vector<Case> cases = {
        {1, 7, 99, false, ""},
        {3, 40, 99, false, ""},
        {8, 2, 99, false, ""},
        {3, 40, 17, false, "task 17 failed"},
        {3, 40, 17, true, "a chunk compressor died of Killed (signal 9)"},
    };
    for (const Case& c : cases) {
        std::map<std::size_t, std::string> back;
        const std::string why = run_compressors(
            c.processes, c.tasks,
            [&](std::size_t task) {
                if (task == c.failing && c.dies)
                    ::raise(SIGKILL);
                CompressedPart part;
                part.ok = task != c.failing;
                part.adler = static_cast<std::uint32_t>(task * 3);
                part.bytes = part.ok ? std::string(task * 1000, static_cast<char>('a' + task % 26)) : "task 17 failed";
                return part;
            },
            [&](std::size_t task, CompressedPart& part) {
                EXPECT_EQ(part.adler, task * 3);
                EXPECT_TRUE(back.emplace(task, part.bytes).second) << "task " << task << " came back twice";
                return std::string{};
            });
        EXPECT_EQ(why, c.reason) << c.processes << " " << c.tasks;
        if (!*c.reason) {
            ASSERT_EQ(back.size(), c.tasks);
            for (const auto& [task, bytes] : back)
                EXPECT_EQ(bytes, std::string(task * 1000, static_cast<char>('a' + task % 26)));
        }
    }
    // A failure where the results are taken stops the run with its reason.
    EXPECT_EQ(run_compressors(2, 10, [](std::size_t) { return CompressedPart{true, 0, "x"}; },
                              [](std::size_t task, CompressedPart&) { return task == 4 ? std::string("no room") : std::string{}; }),
              "no room");
}
