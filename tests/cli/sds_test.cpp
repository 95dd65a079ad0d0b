/*
 * Converts small data-set-only files built by the test fixture and checks the printed report, the
 * exit status and each output file against the values written when the input was built. The cases
 * cover several types and ranks, a data set whose first dimension is zero, two data sets of one
 * name, a data set whose external file is missing, an output directory that cannot be written, a
 * file size limit, and chunked storage large enough to be read in blocks.
 */
#include "cli/harness.h"

#include <hdf.h>

namespace {

class SdsExport : public CliTest {};

FileSpec plain_sds_file()
{
    FileSpec contents;
    // Seven data sets yield eight files: "row" also appears as SDS_row.dat and is compared with
    // the values written under "row". "records" has a zero first dimension, so its file is empty.
    contents.sds = {
        {"sea temp", DFNT_INT16, {{"row", 2}, {"column", 5}}, true, {0}, ""},
        {"cube", DFNT_FLOAT32, {{"z", 4}, {"y", 3}, {"x", 2}}, true, {}, ""},
        {"bytes", DFNT_UINT8, {{"n", 7}}, true, {}, ""},
        {"records", DFNT_INT16, {{"time", 0}, {"level", 10}}, false, {}, ""},
        {"wide", DFNT_FLOAT64, {{"a", 3}, {"b", 1}}, true, {}, ""},
        {"chars", DFNT_CHAR8, {{"len", 6}}, true, {}, ""},
        {"counts", DFNT_UINT32, {{"k", 2}, {"m", 2}}, true, {}, ""},
    };
    return contents;
}

TEST_F(SdsExport, EveryDataSetAndDimensionScaleBecomesAFile)
{
    WrittenValues written;
    const RunResult r = convert("plain.hdf", plain_sds_file(), &written);
    expect_golden(r.out, "sds_plain.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.inputs_unchanged);
    EXPECT_EQ(file_names(r), (std::vector<std::string>{"SDS_bytes.dat", "SDS_chars.dat", "SDS_counts.dat",
                                                       "SDS_cube.dat", "SDS_records.dat", "SDS_row.dat",
                                                       "SDS_sea_temp.dat", "SDS_wide.dat"}));
    EXPECT_EQ(r.files.at("SDS_sea_temp.dat"), written.at("sea temp"));
    EXPECT_EQ(r.files.at("SDS_row.dat"), written.at("row"));
    EXPECT_EQ(r.files.at("SDS_cube.dat"), written.at("cube"));
    EXPECT_EQ(r.files.at("SDS_bytes.dat"), written.at("bytes"));
    EXPECT_EQ(r.files.at("SDS_wide.dat"), written.at("wide"));
    EXPECT_EQ(r.files.at("SDS_chars.dat"), written.at("chars"));
    EXPECT_EQ(r.files.at("SDS_counts.dat"), written.at("counts"));
    EXPECT_TRUE(r.files.at("SDS_records.dat").empty());
}

TEST_F(SdsExport, TwoDataSetsOfOneNameGetAFileEach)
{
    FileSpec contents;
    // Both data sets are named "twin", so the second one is written to SDS_twin_2.dat, the same
    // suffix rule unique_name follows in the real-file test.
    contents.sds = {{"twin", DFNT_INT32, {{"a", 2}}, true, {}, ""}, {"twin", DFNT_INT16, {{"b", 3}, {"c", 2}}, true, {}, ""}};
    WrittenValues written;
    const RunResult r = convert("twins.hdf", contents, &written);
    // Each report is a blank line, the type with the file name and sizes, the data type, the rank
    // and one Dim line per dimension. A final blank line ends the run.
    EXPECT_EQ(r.out, "\n int32  SDS_twin.dat (a=2)\n  Data type: signed 32-bit integer\n  Number of Dimensions: 1\n"
                     "    Dim 1:  \"a\" = 2\n"
                     "\n int16  SDS_twin_2.dat (b=3,c=2)\n  Data type: signed 16-bit integer\n  Number of Dimensions: 2\n"
                     "    Dim 1:  \"b\" = 3\n    Dim 2:  \"c\" = 2\n\n");
    EXPECT_EQ(file_names(r), (std::vector<std::string>{"SDS_twin.dat", "SDS_twin_2.dat"}));
    EXPECT_EQ(r.files.at("SDS_twin.dat"), field_values(DFNT_INT32, {2}, "twin"));
    EXPECT_EQ(r.files.at("SDS_twin_2.dat"), field_values(DFNT_INT16, {3, 2}, "twin"));
}

TEST_F(SdsExport, AnUnreadableDataSetIsReportedRemovedAndTheRestExported)
{
    FileSpec contents;
    contents.sds = {{"before", DFNT_INT32, {{"a", 2}}, true, {}, ""},
                {"outside", DFNT_INT32, {{"r", 3}, {"c", 4}}, true, {}, "outside.ext"},
                {"after", DFNT_INT16, {{"b", 3}}, true, {}, ""}};
    // The external file "outside.ext" is created relative to the current directory. Removing it
    // afterwards makes "outside" unreadable while its report still prints.
    const fs::path previous = fs::current_path();
    fs::current_path(root_ / "in");   // the external file is written beside the input
    build_file(input("external.hdf").string(), contents);
    fs::current_path(previous);
    fs::remove(root_ / "in" / "outside.ext");

    const RunResult r = convert_path(input("external.hdf"));
    // The failure line follows the last Dim line of "outside". "outside" leaves no file, while
    // "before" and "after" are still written.
    EXPECT_NE(r.out.find("    Dim 2:  \"c\" = 4\nread SDS outside failed.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(file_names(r), (std::vector<std::string>{"SDS_after.dat", "SDS_before.dat"}));
    EXPECT_EQ(r.files.at("SDS_after.dat"), field_values(DFNT_INT16, {3}, "after"));
    // A trailing blank line shows the run reached its end instead of stopping at the failure.
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n") << "the run goes on to its end";
}

TEST_F(SdsExport, AnOutputFileThatCannotBeCreatedEndsTheRun)
{
    FileSpec contents;
    contents.sds = {{"first", DFNT_INT32, {{"a", 2}}, true, {}, ""}, {"second", DFNT_INT32, {{"b", 2}}, true, {}, ""}};
    // With the run as nobody and a read-only working directory, creating the first output fails.
    // The run stops there, so "second" is never reported and no file remains.
    RunOptions read_only;
    read_only.as_nobody = true;
    read_only.read_only_cwd = true;
    const RunResult r = convert("ro.hdf", contents, nullptr, read_only);
    EXPECT_EQ(r.out, "\n int32  SDS_first.dat (a=2)\n  Data type: signed 32-bit integer\n  Number of Dimensions: 1\n"
                     "    Dim 1:  \"a\" = 2\nopen output file SDS_first.dat failed.\n");
    EXPECT_EQ(r.err, "hdfraw: SDS_first.dat: Permission denied\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.files.empty());
}

TEST_F(SdsExport, AFullDiskRemovesTheFileAndTheRunGoesOn)
{
    FileSpec contents;
    contents.sds = {{"small", DFNT_INT32, {{"a", 10}}, true, {}, ""},
                {"big", DFNT_INT32, {{"r", 100}, {"c", 100}}, true, {}, ""},
                {"tail", DFNT_INT16, {{"b", 3}}, true, {}, ""}};
    RunOptions limited;
    // With a limit of 1000 bytes, "small" (10×4 = 40 bytes) and "tail" (3×2 = 6 bytes) fit, but
    // "big" (100×100×4 = 40000 bytes) does not. Its write fails, its file is removed, and "tail"
    // is still converted.
    limited.file_size_limit = 1000;
    WrittenValues written;
    const RunResult r = convert("full.hdf", contents, &written, limited);
    EXPECT_NE(r.out.find("    Dim 2:  \"c\" = 100\nwrite output file SDS_big.dat failed.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(file_names(r), (std::vector<std::string>{"SDS_small.dat", "SDS_tail.dat"}));
    EXPECT_EQ(r.files.at("SDS_small.dat"), written.at("small"));
    EXPECT_EQ(r.files.at("SDS_tail.dat"), written.at("tail"));
}

} // namespace

namespace {

// Large enough that the reader cuts chunked data into blocks across the second dimension and
// writes them out of order.
TEST_F(SdsExport, ChunkedAndCompressedDataSetsKeepEveryByteInPlace)
{
    // Chunk shapes that do not divide the sizes leave partial edge chunks: "ragged" is 1000×333 in
    // 64×64 chunks, and since 1000 = 15×64+40 and 333 = 5×64+13, the last chunk row holds 40 rows
    // and the last chunk column 13 columns.
    FileSpec contents;
    contents.sds = {{"cube", DFNT_INT32, {{"z", 4}, {"y", 600}, {"x", 600}}, true, {}, "", {4, 100, 100}, true},
                {"rows", DFNT_INT16, {{"t", 3000}, {"v", 300}}, true, {}, "", {7, 300}, false},
                {"ragged", DFNT_FLOAT64, {{"a", 1000}, {"b", 333}}, true, {}, "", {64, 64}, true}};
    WrittenValues written;
    const RunResult r = convert("chunked.hdf", contents, &written);
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* name : {"cube", "rows", "ragged"})
        EXPECT_EQ(r.files.at(std::string("SDS_") + name + ".dat"), written.at(name)) << name;
}

} // namespace
