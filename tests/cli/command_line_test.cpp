/*
 * Runs hdfraw as a child process and checks its standard output, standard error, exit status and
 * written files for command-line cases. Wrong argument counts give the usage lines, and -h or -H
 * give the help text; both end with status 255. A file that cannot be opened gives a fixed report
 * line, exactly one reason line on standard error, status 1 and no files. An HDF file with no
 * swath, grid or SDS is a success, and with -a the closing line also says how many table fields
 * were exported.
 */
#include "cli/harness.h"

#include <hdf.h>

#include "fixtures/object_fixtures.h"

namespace {

// The output must match these two lines byte for byte for every argument list of the wrong length.
const std::string usage = "   Usage:   hdfraw  HDFfileName\n"
                          "            or  hdfraw -h   for help\n";

class CommandLine : public CliTest {};

TEST_F(CommandLine, WrongArgumentCountsPrintTheUsageLines)
{
    // A help flag with another argument, or two flags together, still counts as a wrong count: a
    // flag is taken only when it is the sole argument.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"a.hdf", "b.hdf"}, {"-h", "x"}, {"-H", "-h"}}) {
        const RunResult r = run_hdfraw(out_dir(), args);
        EXPECT_EQ(r.out, usage);
        // Usage and help both end with 255, which keeps them apart from the status 1 of a file
        // that fails to open.
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.files.empty());
    }
}

TEST_F(CommandLine, HelpTextForLowerAndUpperCase)
{
    // The contact block comes from the HDFRAW_CONTACT_* macros joined as string literals, so a
    // change to those macros changes the expected text without touching help.txt.
    const std::string expected = golden("help.txt") + "  " HDFRAW_CONTACT_NAME "\n  " HDFRAW_CONTACT_ORGANISATION
                                                      "\n  Phone: " HDFRAW_CONTACT_PHONE
                                                      "\n  email: " HDFRAW_CONTACT_EMAIL "\n\n";
    for (const char* flag : {"-h", "-H"}) {
        const RunResult r = run_hdfraw(out_dir(), {flag});
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(r.files.empty());
    }
}

TEST_F(CommandLine, AnArgumentThatOnlyStartsWithDashHIsAFileName)
{
    // Only exactly -h or -H is a flag; "-help" is opened as a file and fails as a missing one.
    const RunResult r = run_hdfraw(out_dir(), {"-help"});
    EXPECT_EQ(r.out, "Open HDFEOS/HDF file -help failed or file doesn't exist.\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hdfraw: -help: no such file\n");
}

TEST_F(CommandLine, AMissingFileIsAFailure)
{
    const RunResult r = run_hdfraw(out_dir(), {"missing.hdf"});
    EXPECT_EQ(r.out, "Open HDFEOS/HDF file missing.hdf failed or file doesn't exist.\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hdfraw: missing.hdf: no such file\n");
    EXPECT_TRUE(r.files.empty());
}

TEST_F(CommandLine, FilesOfOtherFormatsDoNotOpen)
{
    struct Case {
        std::string name, content, reason;
    };
    // An empty 64-bit-offset netCDF file: magic, no records, and absent dimension, attribute and
    // variable lists.
    const std::string cdf2 = std::string("CDF\x02", 4) + std::string(28, '\0');
    // The HDF4 magic number and a descriptor block of one descriptor whose object lies past the end.
    const std::string cut = std::string("\x0e\x03\x13\x01" "\x00\x01" "\x00\x00\x00\x00"
                                        "\x02\xbc\x00\x01" "\x00\x00\x00\x10" "\x00\x00\x10\x00", 22);
    // The report line on standard output is the same for every case, so only the reason on
    // standard error tells a missing, empty, foreign or cut file apart.
    for (const Case& c : {Case{"empty.hdf", "", "not an HDF4 file: the file is empty"},
                          Case{"text.hdf", "not an HDF file at all\n", "not an HDF4 file"},
                          Case{"hdf5.hdf", std::string("\x89HDF\r\n\x1a\n", 8) + std::string(600, '\0'),
                               "not an HDF4 file: an HDF5 file"},
                          Case{"offset64.nc", cdf2, "not an HDF4 file: a 64-bit-offset netCDF file"},
                          Case{"cut.hdf", cut, "truncated: the file ends before its data descriptors say"}}) {
        {
            // An empty content still leaves a zero-byte file, which is what the "the file is
            // empty" case needs.
            std::FILE* f = std::fopen(input(c.name).c_str(), "wb");
            std::fwrite(c.content.data(), 1, c.content.size(), f);
            std::fclose(f);
        }
        const RunResult r = convert_path(input(c.name));
        EXPECT_EQ(r.out, "Open HDFEOS/HDF file " + input(c.name).string() + " failed or file doesn't exist.\n\n")
            << c.name;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "hdfraw: " + input(c.name).string() + ": " + c.reason + "\n");
        EXPECT_TRUE(r.files.empty());
        // A file that fails to open must still be left as it was.
        EXPECT_TRUE(r.inputs_unchanged);
    }
}

TEST_F(CommandLine, ADirectoryIsNoInputFile)
{
    // root_ / "in" is the fixture's input directory, which exists, so the open fails with "is a
    // directory" and not "no such file".
    const RunResult r = convert_path(root_ / "in");
    EXPECT_EQ(r.out, "Open HDFEOS/HDF file " + (root_ / "in").string() + " failed or file doesn't exist.\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hdfraw: " + (root_ / "in").string() + ": is a directory\n");
}

TEST_F(CommandLine, AnUnreadableFileDoesNotOpen)
{
    // A valid file with one data set, so the permissions set next are the only reason the open can
    // fail.
    build_file(input("secret.hdf").string(), FileSpec{{}, {}, {{"x", DFNT_INT8, {{"n", 2}}, true, {}, ""}}});
    // Leaving only owner read and write lets the run as nobody reach the file but not read it.
    fs::permissions(input("secret.hdf"), fs::perms::owner_read | fs::perms::owner_write);
    RunOptions as_nobody;
    as_nobody.as_nobody = true;
    const RunResult r = convert_path(input("secret.hdf"), as_nobody);
    EXPECT_EQ(r.out, "Open HDFEOS/HDF file " + input("secret.hdf").string() + " failed or file doesn't exist.\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hdfraw: " + input("secret.hdf").string() + ": permission denied\n");
    EXPECT_TRUE(r.files.empty());
}

TEST_F(CommandLine, AnHdfFileHoldingNothing)
{
    // A valid HDF file with no objects is not a failure: status 0 and no files.
    const RunResult r = convert("nothing.hdf", FileSpec{});
    EXPECT_EQ(r.out, "No swath, grid or SDS found in file " + input("nothing.hdf").string() + ".\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.files.empty());
    EXPECT_TRUE(r.inputs_unchanged);
}

TEST_F(CommandLine, WithAllAFileOfOnlyTablesSaysWhatWasExported)
{
    const std::string tables = input("tables.hdf").string(), nothing = input("nothing.hdf").string();
    write_tables_only(tables);
    build_file(nothing, FileSpec{});
    const std::string none = "No swath, grid or SDS found in file ";
    struct Case {
        std::vector<std::string> args;
        std::string closing;
        std::size_t files;
    };
    // The count names table fields, with "field" in the singular for one; when nothing is
    // exported, either without -a or with a pattern that matches nothing, the closing line keeps
    // the plain wording.
    const std::vector<Case> cases = {
        {{"-q", "-a", tables}, none + tables + "; exported 7 table fields.\n", 7},
        {{"-q", "-a", "-f", "*Time_*", tables}, none + tables + "; exported 4 table fields.\n", 4},
        {{"-q", "-a", "-f", "*Time_Lines*", tables}, none + tables + "; exported 1 table field.\n", 1},
        {{"-q", tables}, none + tables + ".\n", 0},                 // without -a nothing is exported
        {{"-q", "-a", "-f", "none", tables}, none + tables + ".\n", 0},
        {{"-q", "-a", nothing}, none + nothing + ".\n", 0},         // nothing at all: the words as they were
    };
    for (const Case& c : cases) {
        // The output directory is emptied for each case, so the file count covers only that run.
        fs::remove_all(out_dir());
        fs::create_directories(out_dir());
        const RunResult r = run_hdfraw(out_dir(), c.args);
        EXPECT_EQ(r.out, c.closing) << c.args[2];
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.files.size(), c.files) << c.args[2];
    }
}

} // namespace
