// A crash or a hang inside the libraries ends the run with a message, no half-written file and status 1.
#include "cli/harness.h"

#include <chrono>

#include <hdf.h>

namespace {

class Watch : public CliTest {
protected:
    // big is 1000 × 1000 int32 = 4,000,000 bytes, so a fault on one of its reads lands after first
    // is done and before last is reached.
    FileSpec three_fields()
    {
        FileSpec contents;
        contents.sds = {{"first", DFNT_INT32, {{"a", 10}}, true, {}, ""},
                    {"big", DFNT_INT32, {{"r", 1000}, {"c", 1000}}, true, {}, ""},   // four blocks
                    {"last", DFNT_INT16, {{"b", 3}}, true, {}, ""}};
        return contents;
    }
    RunOptions hooks(const std::string& variable)
    {
        RunOptions options;
        options.test_hooks = true;
        // ASan would catch the signal itself and exit; the parent must see the process die.
        options.env = {variable, "HDFRAW_TEST_STALL_SECONDS=2", "ASAN_OPTIONS=handle_segv=0"};
        return options;
    }
};

// Reports printed before the stop: both first and big are announced, last never is.
const std::string first_and_big_reports =
    "\n int32  SDS_first.dat (a=10)\n  Data type: signed 32-bit integer\n  Number of Dimensions: 1\n"
    "    Dim 1:  \"a\" = 10\n"
    "\n int32  SDS_big.dat (r=1000,c=1000)\n  Data type: signed 32-bit integer\n  Number of Dimensions: 2\n"
    "    Dim 1:  \"r\" = 1000\n    Dim 2:  \"c\" = 1000\n";

TEST_F(Watch, ACrashInTheMiddleOfAFieldRemovesItsFileAndKeepsTheEarlierOnes)
{
    WrittenValues written;
    // The crash hook fires on the second read of SDS_big.dat, after part of the field has been
    // written. Only first's file may remain, with its exact bytes.
    const RunResult r = convert("crash.hdf", three_fields(), &written, hooks("HDFRAW_TEST_CRASH_IN=SDS_big.dat"));
    EXPECT_EQ(r.out, first_and_big_reports + "Conversion of " + input("crash.hdf").string() +
                         " stopped: the process died of Segmentation fault (signal 11) while reading field big.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(file_names(r), std::vector<std::string>{"SDS_first.dat"});
    EXPECT_EQ(r.files.at("SDS_first.dat"), written.at("first"));
}

TEST_F(Watch, AStalledLibraryCallIsEndedTheSameWay)
{
    const auto begin = std::chrono::steady_clock::now();
    const RunResult r = convert("hang.hdf", three_fields(), nullptr, hooks("HDFRAW_TEST_HANG_IN=SDS_big.dat"));
    // The 60-second bound shows the stall limit ended the run rather than the hang itself.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60));
    EXPECT_EQ(r.out, first_and_big_reports + "Conversion of " + input("hang.hdf").string() +
                         " stopped: no progress for 2 seconds while reading field big.\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(file_names(r), std::vector<std::string>{"SDS_first.dat"});
}

TEST_F(Watch, ARunThatEndsWellIsPassedThroughUnchanged)
{
    WrittenValues written;
    // "none" names no output file, so the hooks are on but never fire; the report and files must
    // equal a plain run's.
    const RunResult hooked = convert("fine.hdf", three_fields(), &written, hooks("HDFRAW_TEST_CRASH_IN=none"));
    const RunResult plain = convert_path(input("fine.hdf"));
    EXPECT_EQ(hooked.out, plain.out);
    EXPECT_EQ(hooked.status, 0);
    EXPECT_EQ(hooked.files, plain.files);
    EXPECT_EQ(plain.files.at("SDS_big.dat"), written.at("big"));
}

} // namespace
