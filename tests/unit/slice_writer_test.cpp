#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include <gtest/gtest.h>

#include "driver/field_output.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Call {
    std::vector<int32> start, edge;
};

// A fake field that records its reads and writes and can fail on the n-th of either.
struct FakeField {
    explicit FakeField(std::vector<int32> sizes) : dims(std::move(sizes)) {}

    std::vector<int32> dims;
    int fail_read_at = -1;     // the call number (from 0) that fails
    int fail_write_at = -1;
    std::vector<Call> reads;
    std::vector<std::size_t> writes;
    Bytes output;

    ReadCall reader()
    {
        return [this](int32* start, int32* edge, void*) {
            reads.push_back({std::vector<int32>(start, start + dims.size()), std::vector<int32>(edge, edge + dims.size())});
            if (static_cast<int>(reads.size()) - 1 == fail_read_at)
                return false;
            return true;
        };
    }
    WriteCall writer()
    {
        return [this](const void* data, std::size_t bytes) {
            writes.push_back(bytes);
            if (static_cast<int>(writes.size()) - 1 == fail_write_at)
                return false;
            const auto* p = static_cast<const unsigned char*>(data);
            output.insert(output.end(), p, p + bytes);
            return true;
        };
    }
    SliceResult run(int32 number_type) { return write_field_slices(number_type, dims, reader(), writer()); }
};

TEST(WriteFieldSlices, RankOneIsOneReadAndOneWrite)
{
    FakeField f{{10}};
    EXPECT_EQ(f.run(DFNT_INT16), SliceResult::written);
    ASSERT_EQ(f.reads.size(), 1u);
    EXPECT_EQ(f.reads[0].start, std::vector<int32>{0});
    EXPECT_EQ(f.reads[0].edge, std::vector<int32>{10});
    EXPECT_EQ(f.writes, std::vector<std::size_t>{20});
}

TEST(WriteFieldSlices, HigherRankReadsOneSliceOfTheFirstDimensionAtATime)
{
    FakeField f{{4, 3, 2}};
    EXPECT_EQ(f.run(DFNT_FLOAT32), SliceResult::written);
    ASSERT_EQ(f.reads.size(), 4u);
    for (int32 i = 0; i < 4; ++i) {
        EXPECT_EQ(f.reads[i].start, (std::vector<int32>{i, 0, 0}));
        EXPECT_EQ(f.reads[i].edge, (std::vector<int32>{1, 3, 2}));
    }
    EXPECT_EQ(f.writes, (std::vector<std::size_t>{24, 24, 24, 24}));
}

TEST(WriteFieldSlices, ASliceBufferIsReusedAndDeliveredAsTheReadLeftIt)
{
    FakeField f{{3, 2}};
    ReadCall marking = [](int32* start, int32*, void* buffer) {
        std::memset(buffer, 'a' + start[0], 2);
        return true;
    };
    EXPECT_EQ(write_field_slices(DFNT_INT8, f.dims, marking, f.writer()), SliceResult::written);
    EXPECT_EQ(std::string(f.output.begin(), f.output.end()), "aabbcc");
}

struct EmptyCase {
    std::vector<int32> dims;
    int32 number_type;
};

TEST(WriteFieldSlices, EmptyFieldsAreNeitherReadNorWritten)
{
    for (const EmptyCase& c : {EmptyCase{{0, 5}, DFNT_INT32}, EmptyCase{{0}, DFNT_INT16}, EmptyCase{{5, 0, 3}, DFNT_INT8},
                               EmptyCase{{}, DFNT_INT32}, EmptyCase{{3, 0}, 26}}) {
        FakeField f{c.dims};
        EXPECT_EQ(f.run(c.number_type), SliceResult::written);
        EXPECT_TRUE(f.reads.empty());
        EXPECT_TRUE(f.writes.empty());
    }
}

TEST(WriteFieldSlices, NumberTypeWithoutSizeAndANonEmptySliceIsAnAllocationFailure)
{
    for (int32 type : {26, 27, 7, 0, 44}) {
        FakeField f{{2, 3}};
        EXPECT_EQ(f.run(type), SliceResult::no_memory) << type;
        EXPECT_TRUE(f.reads.empty());
    }
    FakeField empty_first{{0, 3}};
    EXPECT_EQ(empty_first.run(26), SliceResult::no_memory);
}

TEST(WriteFieldSlices, NativeAndLittleEndianFlagsKeepTheElementSize)
{
    for (int32 type : {4101, 16389}) {
        FakeField f{{2, 3}};
        EXPECT_EQ(f.run(type), SliceResult::written);
        EXPECT_EQ(f.writes, (std::vector<std::size_t>{12, 12}));
    }
}

TEST(WriteFieldSlices, SlicesBeyondAnyMemoryAreAnAllocationFailureNotAnOverflow)
{
    FakeField overflowing{{2, 2147483647, 2147483647, 2147483647}};
    EXPECT_EQ(overflowing.run(DFNT_FLOAT64), SliceResult::no_memory);
    FakeField huge{{1, 2147483647, 2147483647}};
    EXPECT_EQ(huge.run(DFNT_FLOAT64), SliceResult::no_memory);
    EXPECT_TRUE(huge.reads.empty());
}

TEST(WriteFieldSlices, AFailedReadStopsTheFieldBeforeItsSliceIsWritten)
{
    FakeField f{{5, 2}};
    f.fail_read_at = 2;
    EXPECT_EQ(f.run(DFNT_INT32), SliceResult::read_failed);
    EXPECT_EQ(f.reads.size(), 3u);
    EXPECT_EQ(f.writes.size(), 2u);
}

TEST(WriteFieldSlices, AFailedWriteStopsTheField)
{
    FakeField f{{5, 2}};
    f.fail_write_at = 1;
    EXPECT_EQ(f.run(DFNT_INT32), SliceResult::write_failed);
    EXPECT_EQ(f.reads.size(), 2u);
}

TEST(WriteFieldSlices, NegativeSizesAreUnreadable)
{
    FakeField f{{3, -2}};
    EXPECT_EQ(f.run(DFNT_INT32), SliceResult::read_failed);
    EXPECT_TRUE(f.reads.empty());
}

TEST(WriteFieldSlices, MoreThanFiveHundredTwelveDimensions)
{
    std::vector<int32> dims(600, 1);
    dims[0] = 3;
    FakeField f{dims};
    EXPECT_EQ(f.run(DFNT_INT16), SliceResult::written);
    ASSERT_EQ(f.reads.size(), 3u);
    EXPECT_EQ(f.reads[2].start.size(), 600u);
    EXPECT_EQ(f.reads[2].start[0], 2);
    EXPECT_EQ(f.writes, (std::vector<std::size_t>{2, 2, 2}));
}

class WriteOutputFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = std::filesystem::temp_directory_path() / ("hdfraw-unit-" + std::to_string(::getpid()) + ".dat");
        name_ = path_.string();
        out_ = open_memstream(&text_, &length_);
        run_.out = out_;
    }
    void TearDown() override
    {
        std::filesystem::remove(path_);
        std::free(text_);
    }
    std::string printed()
    {
        std::fflush(out_);
        return std::string(text_, length_);
    }
    FieldValues field(const std::vector<int32>& dims, ReadCall read, int32 type = DFNT_INT16)
    {
        dims_ = dims;
        return FieldValues{name_, type, dims_, std::move(read), "read SDS x failed.\n", "Allocate memory for SDS failed.\n"};
    }

    std::filesystem::path path_;
    std::string name_;
    std::vector<int32> dims_;
    char* text_ = nullptr;
    std::size_t length_ = 0;
    std::FILE* out_ = nullptr;
    RunState run_;
};

TEST_F(WriteOutputFile, WritesTheValuesAndKeepsTheFile)
{
    write_output_file(run_, create_output_file(name_), field({2, 2}, [](int32*, int32*, void* b) {
                          std::memset(b, 1, 4);
                          return true;
                      }));
    EXPECT_EQ(std::filesystem::file_size(path_), 8u);
    EXPECT_EQ(printed(), "");
    EXPECT_FALSE(run_.field_failed);
    std::fclose(out_);
}

TEST_F(WriteOutputFile, AFailedReadRemovesTheFileAndMarksTheRun)
{
    int calls = 0;
    write_output_file(run_, create_output_file(name_),
                      field({3, 2}, [&calls](int32*, int32*, void*) { return ++calls < 2; }));
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_EQ(printed(), "read SDS x failed.\n");
    EXPECT_TRUE(run_.field_failed);
    std::fclose(out_);
}

TEST_F(WriteOutputFile, NoSliceBufferEndsTheRunAndLeavesTheEmptyFile)
{
    try {
        write_output_file(run_, create_output_file(name_), field({2, 2}, [](int32*, int32*, void*) { return true; }, 26));
        ADD_FAILURE() << "no FatalError";
    } catch (const FatalError& fatal) {
        EXPECT_EQ(fatal.message, "Allocate memory for SDS failed.\n");
    }
    EXPECT_TRUE(std::filesystem::exists(path_));
    EXPECT_EQ(std::filesystem::file_size(path_), 0u);
    std::fclose(out_);
}

TEST(CreateOutputFile, AFileThatCannotBeCreatedIsFatal)
{
    try {
        create_output_file("no-such-directory/SDS_x.dat");
        ADD_FAILURE() << "no FatalError";
    } catch (const FatalError& fatal) {
        EXPECT_EQ(fatal.message, "open output file no-such-directory/SDS_x.dat failed.\n");
    }
}

} // namespace
