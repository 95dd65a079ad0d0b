// Data sets stored as DEFLATE streams are decoded by hdfraw itself: every byte must be the library's,
// on every fixture and real file, whatever the blocks the field is read in; a damaged stream costs
// only its field, with the outcome the library's read gives.
#define DATAINFO_MASTER
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include <gtest/gtest.h>

#include "convert/convert_file.h"
#include "convert/deflate_reads.h"
#include "core/hdf_libraries.h"
#include "core/number_types.h"
#include "fixtures/deflate_fixture.h"
#include "fixtures/fixture_builder.h"
#include "fixtures/stored_forms_fixture.h"
#include "plan/run_plan.h"

#if defined __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace fs = std::filesystem;

namespace {

// Each test process gets its own directory under the system temporary directory, named by its
// process id. The constructor creates it, and the destructor removes it with everything written
// under root when the Scratch goes out of scope.
struct Scratch {
    fs::path root = fs::temp_directory_path() / ("hdfraw-deflate-" + std::to_string(::getpid()));
    Scratch() { fs::create_directories(root); }
    ~Scratch() { fs::remove_all(root); }
};

std::vector<fs::path> inputs(const fs::path& scratch)
{
    // The two named fixtures always sit at indices 0 and 1, which callers rely on. The corpus
    // files follow them, built under the same scratch directory.
    std::vector<fs::path> paths{scratch / "deflate.hdf", scratch / "stored_forms.hdf"};
    write_deflate_fixture(paths[0].string());
    write_stored_forms_fixture(paths[1].string());
    for (const auto& [name, contents] : fixture_corpus()) {
        paths.push_back(scratch / name);
        build_file(paths.back().string(), contents);
    }
    // When HDFRAW_DATA_DIR is not a directory, only the fixtures are compared. Every entry of the
    // directory except README.md is added as it stands, and files the library cannot open as SD
    // files are dropped later by compare_data_sets.
    const fs::path shared = HDFRAW_DATA_DIR;
    if (fs::is_directory(shared))
        for (const auto& entry : fs::directory_iterator(shared))
            if (entry.path().filename() != "README.md")
                paths.push_back(entry.path());
    return paths;
}

// The outcome of one whole read of a data set, together with the bytes it put into the buffer.
struct Read {
    SliceResult result;
    std::string bytes;
};

// The data set's values read block by block through `read`, each run put at its offset.
Read read_all(int32 number_type, const std::vector<int32>& dims, const ReadCall& read, const BlockLayout& layout)
{
    Read r;
    PlannedFile shape;
    shape.number_type = number_type;
    shape.dims = dims;
    // The buffer is sized from a shape that carries only the number type and dims, and it starts
    // zero-filled. Any run that is never written stays zero in both reads that get compared.
    r.bytes.assign(static_cast<std::size_t>(planned_bytes(shape)), '\0');
    BlockBuffer buffer;
    const WriteCall write = [&r](std::uint64_t offset, const void* data, std::size_t bytes) {
        // A run that would reach past the buffer's end is refused with false instead of being
        // copied.
        if (offset + bytes > r.bytes.size())
            return false;
        std::memcpy(r.bytes.data() + offset, data, bytes);
        return true;
    };
    r.result = write_field_slices(number_type, dims, read, write, layout, buffer);
    return r;
}

// Counts of data sets with a usable rank, of those read_deflate_directly took, and the direct
// reader's counters summed over them.
struct Tally {
    std::size_t data_sets = 0, direct = 0;
    DeflateReadCounts counts;
};

// Every data set of `input`, read by the library and directly with a read budget of `budget` bytes.
void compare_data_sets(const fs::path& input, std::uint64_t budget, Tally& tally)
{
    const int32 sd = SDstart(input.c_str(), DFACC_RDONLY);
    // A file the SD interface cannot open, such as a non-HDF file in the data directory, is
    // skipped without failing the test.
    if (sd == FAIL)
        return;
    int32 count = 0, attributes = 0;
    ASSERT_NE(SDfileinfo(sd, &count, &attributes), FAIL);
    for (int32 i = 0; i < count; ++i) {
        const int32 sds = SDselect(sd, i);
        char name[H4_MAX_NC_NAME + 1] = {};
        int32 rank = 0, number_type = 0, n = 0;
        std::vector<int32> dims(H4_MAX_VAR_DIMS);
        // Data sets whose inquiry fails or whose rank is below 1 are neither counted nor compared.
        if (SDgetinfo(sds, name, &rank, dims.data(), &number_type, &n) == FAIL || rank < 1) {
            SDendaccess(sds);
            continue;
        }
        dims.resize(static_cast<std::size_t>(rank));
        SCOPED_TRACE(name);
        ++tally.data_sets;
        PlannedFile file;
        file.name = name;
        file.sds_index = i;
        file.number_type = number_type & 0xff;
        file.dims = dims;
        HDF_CHUNK_DEF definition{};
        int32 flags = 0;
        BlockLayout library_layout;
        library_layout.budget = budget;
        // The chunk lengths are copied only for a chunked data set. For any other data set chunks
        // stays empty.
        if (SDgetchunkinfo(sds, &definition, &flags) != FAIL && (flags & HDF_CHUNK))
            library_layout.chunks.assign(definition.chunk_lengths, definition.chunk_lengths + rank);
        // The layout's cache hook sets the library's chunk cache for this data set to the given
        // number of chunks.
        library_layout.size_cache = [sds](int32 chunks) { SDsetchunkcache(sds, chunks, 0); };
        const ReadCall library = [sds](int32* start, int32* edge, void* buffer) {
            return SDreaddata(sds, start, nullptr, edge, buffer) != FAIL;
        };
        // The direct read and its layout start as copies of the library's. read_deflate_directly
        // may replace them, and a false return means it did not take this data set, which is then
        // skipped rather than compared.
        ReadCall direct = library;
        BlockLayout direct_layout = library_layout;
        auto counts = std::make_shared<DeflateReadCounts>();
        if (!read_deflate_directly(input.string(), sds, file, direct, direct_layout, {}, counts)) {
            SDendaccess(sds);
            continue;
        }
        ++tally.direct;
        // Both reads go through read_all with their own layouts, so the slice results and every
        // byte must agree exactly.
        const Read expected = read_all(number_type, dims, library, library_layout);
        const Read got = read_all(number_type, dims, direct, direct_layout);
        EXPECT_EQ(got.result, expected.result);
        EXPECT_TRUE(got.bytes == expected.bytes) << "bytes differ";
        tally.counts.inflated += counts->inflated;
        tally.counts.unwritten += counts->unwritten;
        tally.counts.handed_back += counts->handed_back;
        SDendaccess(sds);
    }
    SDend(sd);
}

TEST(DeflateReads, EveryDataSetDecodesToTheLibrarysBytes)
{
    Scratch scratch;
    Tally all, real;
    for (const fs::path& input : inputs(scratch.root)) {
        SCOPED_TRACE(input.filename().string());
        // Inputs written under the scratch root count as fixtures, and the others as real files
        // from the data directory.
        Tally& tally = input.parent_path() == scratch.root ? all : real;
        compare_data_sets(input, default_block_budget, tally);
    }
    std::printf("fixtures: %zu of %zu data sets decoded directly; real files: %zu of %zu (%llu streams, %llu "
                "unwritten chunks)\n",
                all.direct, all.data_sets, real.direct, real.data_sets,
                static_cast<unsigned long long>(real.counts.inflated), static_cast<unsigned long long>(real.counts.unwritten));
    // Nothing sound is left to the library once taken.
    EXPECT_EQ(all.counts.handed_back, 0u);
    // handed_back must stay 0: nothing that read_deflate_directly took may be passed back to the
    // library's read.
    EXPECT_EQ(real.counts.handed_back, 0u);
    EXPECT_GE(all.direct, 9u);
    // The fixtures must include at least one chunk that was never written, so that path is
    // compared against the library too.
    EXPECT_GT(all.counts.unwritten, 0u);
    // The real-file threshold applies only when the data directory yielded data sets at all.
    if (real.data_sets > 0) {
        EXPECT_GE(real.direct, 900u) << "MOD35, MOD04, the DEM tiles, CERES and TRMM store most in DEFLATE";
    }
}

TEST(DeflateReads, BlocksThatCutChunksAndStreamsGiveTheSameBytes)
{
    Scratch scratch;
    const fs::path input = scratch.root / "deflate.hdf";
    write_deflate_fixture(input.string());
    // Reads of a few rows, of part of a row, of single values: chunks split between blocks and kept
    // in the cache, a stream decoded piece by piece.
    for (std::uint64_t budget : {std::uint64_t{1} << 14, std::uint64_t{1000}, std::uint64_t{1}}) {
        SCOPED_TRACE(budget);
        Tally tally;
        compare_data_sets(input, budget, tally);
        EXPECT_EQ(tally.counts.handed_back, 0u);
        EXPECT_GE(tally.direct, 9u);
    }
}

// Chunks below the floor are left to the library, larger ones and contiguous streams decoded here.
TEST(DeflateReads, ChunksBelowTheFloorAreLeftToTheLibrary)
{
    Scratch scratch;
    const fs::path input = scratch.root / "deflate.hdf";
    write_deflate_fixture(input.string());
    const int32 sd = SDstart(input.c_str(), DFACC_RDONLY);
    ASSERT_NE(sd, FAIL);
    // Decoded chunk bytes: 12,288, 25,200 and 5,880; a contiguous stream; 300 and 128.
    const struct {
        const char* name;
        bool direct;
    } cases[] = {{"tiles int16", true}, {"planes float32", true}, {"cubes int32", false},
                 {"stream float64", true}, {"rows uint8", false}, {"rows int8", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32 sds = SDselect(sd, SDnametoindex(sd, c.name));
        ASSERT_NE(sds, FAIL);
        char name[H4_MAX_NC_NAME + 1] = {};
        int32 rank = 0, number_type = 0, n = 0;
        std::vector<int32> dims(H4_MAX_VAR_DIMS);
        ASSERT_NE(SDgetinfo(sds, name, &rank, dims.data(), &number_type, &n), FAIL);
        PlannedFile file;
        file.number_type = number_type;
        file.dims.assign(dims.begin(), dims.begin() + rank);
        bool library_called = false;
        const ReadCall library = [&library_called](int32*, int32*, void*) { return library_called = true; };
        ReadCall read = library;
        BlockLayout layout;
        EXPECT_TRUE(read_deflate_directly(input.string(), sds, file, read, layout));   // no floor: every one
        read = library;
        BlockLayout floored;
        // With direct_chunk_floor, whether the data set is taken must match the case's
        // expectation.
        EXPECT_EQ(read_deflate_directly(input.string(), sds, file, read, floored, {}, {}, direct_chunk_floor), c.direct);
        if (!c.direct) {
            // Left as it was: the library's read, and no layout of its own.
            int32 start[H4_MAX_VAR_DIMS] = {}, edge[H4_MAX_VAR_DIMS] = {};
            EXPECT_TRUE(read(start, edge, nullptr));
            EXPECT_TRUE(library_called);
            EXPECT_FALSE(floored.size_cache);
        }
        SDendaccess(sds);
    }
    SDend(sd);
}

// Overwrites `bytes` bytes at `from` (from the end when negative) of the first block of the given chunk.
void damage(const fs::path& path, const char* data_set, std::vector<int32> chunk, long from, std::size_t bytes)
{
    // SDgetdatainfo gives the offset and length of the chosen chunk's first block. With no chunk
    // coordinates, it gives the block of the whole contiguous data.
    const int32 sd = SDstart(path.c_str(), DFACC_RDONLY);
    const int32 sds = SDselect(sd, SDnametoindex(sd, data_set));
    int32 offset = 0, length = 0;
    // Exactly one block must be reported, or the test stops here before touching the file.
    ASSERT_EQ(SDgetdatainfo(sds, chunk.empty() ? nullptr : chunk.data(), 0, 1, &offset, &length), 1);
    SDendaccess(sds);
    SDend(sd);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // A negative from counts back from the block's end. For example, with offset 1000, length 300
    // and from -4, the write covers bytes 1296 to 1299.
    f.seekp(offset + (from >= 0 ? from : length + from));
    // The damaged bytes are all 0x55, written in place through a stream opened for both reading
    // and writing.
    f.write(std::string(bytes, '\x55').data(), static_cast<std::streamsize>(bytes));
}

std::pair<Outcome, std::string> convert(const fs::path& input, const PlannedFile& file, const fs::path& directory,
                                        bool library_inflate)
{
    ConvertSettings settings{input.string(), directory.string(), nullptr};
    settings.library_inflate = library_inflate;
    FieldSource source;
    source.input = input.string();
    BlockBuffer buffer;
    // The same source, buffer and no-op callback are used for both paths. Only
    // settings.library_inflate differs between the two calls made by the test.
    const Outcome outcome = convert_file(source, file, 0, settings, buffer, [] {});
    const fs::path output = directory / file.output;
    std::ifstream in(output, std::ios::binary);
    // When no output file exists, the bytes come back empty, so a failed conversion can still be
    // compared with the other path's.
    return {outcome, fs::exists(output) ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string()};
}

TEST(DeflateReads, ADamagedStreamCostsOnlyItsFieldAsInTheLibrary)
{
    Scratch scratch;
    const fs::path input = scratch.root / "damaged.hdf";
    write_deflate_fixture(input.string());
    damage(input, "tiles int16", {1, 2}, 40, 24);     // inside the Huffman blocks
    damage(input, "planes float32", {3, 0, 0}, -4, 4);  // the checksum
    // The contiguous stream is damaged 5000 bytes into its block, over 64 bytes.
    damage(input, "stream float64", {}, 5000, 64);
    std::vector<PlannedFile> files;
    PlanSink sink;
    sink.text = [](int32, bool, const std::string&) {};
    // Only the planned files are collected. Every other sink callback is a no-op.
    sink.file = [&files](const PlannedFile& file) { files.push_back(file); };
    sink.inquiring = [](const std::string&) {};
    sink.container = [](const std::string&) {};
    sink.globals = [](const std::string&) {};
    sink.member = [](const std::string&, const std::string&) {};
    plan_run(input.string(), sink, PlanChoices{});
    // The plan must yield at least ten files, so that undamaged fields outnumber the three damaged
    // ones.
    ASSERT_GE(files.size(), 10u);
    fs::create_directories(scratch.root / "library");
    fs::create_directories(scratch.root / "direct");
    std::size_t written = 0;
#if defined __SANITIZE_ADDRESS__
    // The library keeps a chunk's cache page when the chunk fails to decode, whichever path asks it.
    __lsan_disable();
#endif
    for (const PlannedFile& file : files) {
        SCOPED_TRACE(file.name);
        // Each field is converted twice into separate directories, once with the library inflating
        // and once decoding directly. Both outcome and output bytes must be the same.
        const auto library = convert(input, file, scratch.root / "library", true);
        const auto direct = convert(input, file, scratch.root / "direct", false);
        EXPECT_EQ(direct.first, library.first);
        EXPECT_TRUE(direct.second == library.second) << "bytes differ";
        // The comparison adds 1 for each field written.
        written += direct.first == Outcome::written;
        if (file.name == "tiles int16" || file.name == "planes float32" || file.name == "stream float64") {
            EXPECT_EQ(direct.first, Outcome::read_failed);
        }
    }
#if defined __SANITIZE_ADDRESS__
    __lsan_enable();
#endif
    // Exactly the three damaged fields are not written, so the damage costs no other field.
    EXPECT_EQ(written, files.size() - 3);
}

} // namespace
