// DEFLATE data sets decoded by hdfraw itself, whole or cut into parts for several workers: the report,
// the status and every file's bytes are those of the library's own inflate, on every real file and on a
// fixture with each stored form; a chunked field of a few MiB is shared by the workers.
#include "cli/harness.h"

#include <sstream>

#include "fixtures/deflate_fixture.h"

namespace {

class DeflateRuns : public CliTest {
protected:
    // The run of `input` by the library's inflate, one worker, file by file.
    RunResult by_library(const fs::path& input, const fs::path& cwd)
    {
        RunOptions options;
        options.test_hooks = true;
        options.env = {"HDFRAW_TEST_LIBRARY_INFLATE=1"};
        fs::create_directories(cwd);
        return run_hdfraw(cwd, {"-j", "1", input.string()}, options);
    }
    // The run decoding directly with `jobs` workers, every file from `split` bytes on cut into parts.
    RunResult direct(const fs::path& input, const fs::path& cwd, const std::string& jobs, const std::string& split)
    {
        RunOptions options;
        options.test_hooks = true;
        options.env = {"HDFRAW_TEST_READ_LOG=" + (cwd.parent_path() / (cwd.filename().string() + ".log")).string()};
        if (!split.empty())
            options.env.push_back("HDFRAW_TEST_SPLIT_BYTES=" + split);
        fs::create_directories(cwd);
        return run_hdfraw(cwd, {"-j", jobs, input.string()}, options);
    }
    void expect_same(const RunResult& got, const RunResult& expected)
    {
        EXPECT_EQ(got.status, expected.status);
        EXPECT_EQ(got.out, expected.out);
        EXPECT_EQ(got.err, expected.err);
        EXPECT_EQ(file_names(got), file_names(expected));
        for (const auto& [name, bytes] : expected.files) {
            const auto found = got.files.find(name);
            ASSERT_NE(found, got.files.end()) << name;
            EXPECT_TRUE(found->second == bytes) << name << ": bytes differ";
        }
    }
};

TEST_F(DeflateRuns, RealFilesWholeAndInPartsGiveTheLibrarysBytes)
{
    const fs::path data = shared_data_dir();
    if (data.empty())
        GTEST_SKIP() << "no shared data";
    std::size_t files = 0, written = 0;
    for (const auto& entry : fs::directory_iterator(data)) {
        if (entry.path().filename() == "README.md")
            continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const RunResult expected = by_library(entry.path(), root_ / ("library-" + name));
        expect_same(direct(entry.path(), root_ / ("whole-" + name), "1", ""), expected);
        expect_same(direct(entry.path(), root_ / ("parts-" + name), "3", "1"), expected);
        ++files;
        written += expected.files.size();
    }
    EXPECT_GE(files, 10u);
    EXPECT_GT(written, 1000u);
}

TEST_F(DeflateRuns, AChunkedFieldOfAFewMegabytesIsSharedByTheWorkers)
{
    const fs::path input = root_ / "in" / "deflate.hdf";
    write_deflate_fixture(input.string());
    const RunResult expected = by_library(input, root_ / "library");
    EXPECT_EQ(expected.status, 0);
    EXPECT_EQ(expected.files.size(), 11u);
    expect_same(direct(input, root_ / "split", "3", "1"), expected);
    expect_same(direct(input, root_ / "default", "3", ""), expected);
    // Cut by default: the chunked field of 4.5 MB, not the others.
    for (const char* run : {"split", "default"}) {
        SCOPED_TRACE(run);
        // One read a part, whichever worker took it.
        std::map<std::string, std::size_t> parts;
        std::istringstream log(read_text(root_ / (std::string(run) + ".log")));
        for (std::string pid, file; log >> pid >> file;)
            ++parts[file];
        EXPECT_GT(parts["SDS_large_float32.dat"], 1u);
        if (run == std::string("split")) {
            EXPECT_GT(parts["SDS_tiles_int16.dat"], 1u);
        } else {
            EXPECT_EQ(parts["SDS_tiles_int16.dat"], 1u);
        }
    }
}

} // namespace
