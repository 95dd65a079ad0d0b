// Output files: the final name only once complete, nothing left when discarded, planted links
// replaced, a directory under the final name left alone, gathered and direct writes giving the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "core/output_file.h"

namespace {

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "hdfraw-unit-XXXXXX").string();
        // mkdtemp fills in the six X's in place and creates the directory, so the pattern must be
        // a writable buffer; a null return means there is no directory and the test stops here.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // remove_all also clears any links, files or directories a test planted or left behind, so
    // each test starts from an empty directory.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string text(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        // Reads the whole file as raw bytes; a missing file gives an empty string rather than an
        // error.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::path dir_;
};

TEST_F(OutputFileTest, TheFinalNameAppearsOnlyWhenTheFileIsComplete)
{
    OutputFile f;
    ASSERT_TRUE(create_output_file(f, path(".SDS_x.dat.partial"), path("SDS_x.dat")));
    ASSERT_TRUE(write_output(f, 0, "abcd", 4));
    ASSERT_TRUE(write_output(f, 8, "ijkl", 4));   // out of order: written where it belongs
    ASSERT_TRUE(write_output(f, 4, "efgh", 4));
    // Until finish_output_file, only the temporary name may exist.
    EXPECT_FALSE(std::filesystem::exists(path("SDS_x.dat")));
    ASSERT_EQ(finish_output_file(f), Finished::done);
    // The writes went to offsets 0, 8 and then 4, so this text shows each piece landed at its own
    // offset and the gap was filled last.
    EXPECT_EQ(text("SDS_x.dat"), "abcdefghijkl");
    EXPECT_FALSE(std::filesystem::exists(path(".SDS_x.dat.partial")));
}

TEST_F(OutputFileTest, ADiscardedFileLeavesNeitherName)
{
    OutputFile f;
    ASSERT_TRUE(create_output_file(f, path(".t.partial"), path("SDS_t.dat")));
    ASSERT_TRUE(write_output(f, 0, "abcd", 4));
    discard_output_file(f);
    // An empty directory means the temporary name and the final name are both gone, and nothing
    // else was created.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(OutputFileTest, PlantedLinksAreReplacedNeverWrittenThrough)
{
    std::ofstream(path("target-final")) << "keep me";
    std::ofstream(path("target-temporary")) << "keep me too";
    // Links under both names point at files with known contents; if either name were opened
    // through its link, the "keep me" texts would change.
    std::filesystem::create_symlink(path("target-final"), path("SDS_x.dat"));
    std::filesystem::create_symlink(path("target-temporary"), path(".SDS_x.dat.partial"));
    OutputFile f;
    ASSERT_TRUE(create_output_file(f, path(".SDS_x.dat.partial"), path("SDS_x.dat")));
    ASSERT_TRUE(write_output(f, 0, "data", 4));
    ASSERT_EQ(finish_output_file(f), Finished::done);
    EXPECT_EQ(text("target-final"), "keep me");
    EXPECT_EQ(text("target-temporary"), "keep me too");
    EXPECT_FALSE(std::filesystem::is_symlink(path("SDS_x.dat")));
    EXPECT_EQ(text("SDS_x.dat"), "data");
    // symlink_status does not follow links, so this also catches a dangling link left under the
    // temporary name.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path(".SDS_x.dat.partial"))));
}

TEST_F(OutputFileTest, LargeWritesAndManySmallOnesGiveTheSameBytes)
{
    std::string expected;
    // Byte i holds i * 7 truncated to char, which repeats only every 256 bytes, so a run written
    // at the wrong offset shows up.
    for (int i = 0; i < 3000000; ++i)
        expected.push_back(static_cast<char>(i * 7));
    OutputFile f;
    ASSERT_TRUE(create_output_file(f, path(".big.partial"), path("big")));
    ASSERT_TRUE(write_output(f, 0, expected.data(), 2000000));   // larger than the gathering buffer
    // After the single large write, 1000 runs of 1000 bytes each fill the rest up to 3,000,000
    // bytes.
    for (std::size_t at = 2000000; at < expected.size(); at += 1000)
        ASSERT_TRUE(write_output(f, at, expected.data() + at, 1000));
    ASSERT_EQ(finish_output_file(f), Finished::done);
    EXPECT_EQ(text("big"), expected);
}

TEST_F(OutputFileTest, ADirectoryUnderTheFinalNameRefusesTheNameAndIsLeftAlone)
{
    std::filesystem::create_directories(path("SDS_d.dat/inside"));
    std::filesystem::create_directories(path("SDS_e.dat"));
    EXPECT_TRUE(name_refused(path("SDS_d.dat")));
    EXPECT_TRUE(name_refused(path("SDS_e.dat")));
    EXPECT_FALSE(name_refused(path("SDS_free.dat")));
    // A single 300-character name is refused as well, even though nothing exists there.
    EXPECT_TRUE(name_refused(path(std::string(300, 'n'))));
    for (const char* name : {"SDS_d.dat", "SDS_e.dat"}) {
        // Found by the rename, never written into: the temporary file goes, the directory stays.
        OutputFile f;
        ASSERT_TRUE(create_output_file(f, path(".partial"), path(name)));
        ASSERT_TRUE(write_output(f, 0, "data", 4));
        // The directory is found only when the finished file is renamed, so creating and writing
        // still succeed.
        EXPECT_EQ(finish_output_file(f), Finished::name_refused) << name;
        EXPECT_TRUE(std::filesystem::is_directory(path(name))) << name;
        EXPECT_FALSE(std::filesystem::exists(path(".partial"))) << name;
    }
    EXPECT_TRUE(std::filesystem::exists(path("SDS_d.dat/inside")));
    // A shared output aimed at a directory also fails, and its temporary file is not left behind.
    EXPECT_FALSE(create_shared_output(path(".shared.partial"), path("SDS_d.dat")));
    EXPECT_FALSE(std::filesystem::exists(path(".shared.partial")));
}

TEST_F(OutputFileTest, AFileInAMissingDirectoryCannotBeCreated)
{
    OutputFile f;
    // Parent directories are not created, so creation fails when the directory is missing.
    EXPECT_FALSE(create_output_file(f, path("no-such-directory/.x.partial"), path("no-such-directory/x")));
}

} // namespace
