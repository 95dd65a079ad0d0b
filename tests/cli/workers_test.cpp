// A worker that crashes, stalls or spins inside the libraries costs only the field it was on; the
// report and the files are the same for any number of workers.
#include "cli/harness.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include <hdf.h>

namespace {

// One injected fault: the hook variable that triggers it, the text expected in the failed field's
// line, and an optional extra environment entry.
struct Fault {
    std::string variable;    // the test-hooks seam
    std::string tail;        // what the failed field's line says after "failed: "
    std::string limit = {};  // a limit set apart from the others
};

class Workers : public CliTest {
protected:
    // Many fields, so that a fault in one of them has work before and after it.
    FileSpec many_fields()
    {
        FileSpec contents;
        // Twelve fields of 300 × 1000 int32, 1,200,000 bytes each, leaving f0–f4 before the faulty
        // f5 and f6–f11 after it.
        for (int i = 0; i < 12; ++i)
            contents.sds.push_back({"f" + std::to_string(i), DFNT_INT32, {{"r", 300}, {"c", 1000}}, true, {}, ""});
        return contents;
    }
    RunOptions hooks(const std::string& variable)
    {
        RunOptions options;
        options.test_hooks = true;
        // ASan would catch the signal itself and exit; the parent must see the process die.
        options.env = {variable, "HDFRAW_TEST_STALL_SECONDS=2", "HDFRAW_TEST_SPIN_SECONDS=2",
                       "ASAN_OPTIONS=handle_segv=0:handle_abort=0"};
        return options;
    }
    RunResult run(const std::vector<std::string>& args, const RunOptions& options = {})
    {
        // Emptying the output directory first makes each result's file set come from that run
        // alone.
        fs::remove_all(out_dir());
        fs::create_directories(out_dir());
        return run_hdfraw(out_dir(), args, options);
    }
    // Read by the while_running lambda when it fires, so it must be set before run is called, not
    // before the lambda is built.
    int sig_ = 0;   // the signal an interrupt test sends
};

const std::string f5_report = "\n int32  SDS_f5.dat (r=300,c=1000)\n  Data type: signed 32-bit integer\n"
                              "  Number of Dimensions: 2\n    Dim 1:  \"r\" = 300\n    Dim 2:  \"c\" = 1000\n";

TEST_F(Workers, AFaultyFieldCostsOnlyItselfWithOneWorkerAndWithTwo)
{
    build_file(input("many.hdf").string(), many_fields());
    const RunResult clean = run({input("many.hdf").string()});
    ASSERT_EQ(clean.status, 0);
    ASSERT_EQ(clean.files.size(), 12u);

    // The spin fault raises the stall limit to 600 seconds so that only the two-second
    // processor-time limit can end it, which the expected text names.
    for (const Fault& fault : {Fault{"HDFRAW_TEST_CRASH_IN=SDS_f5.dat", "the process died of Segmentation fault (signal 11)"},
                               Fault{"HDFRAW_TEST_HANG_IN=SDS_f5.dat", "the process made no progress for 2 seconds"},
                               Fault{"HDFRAW_TEST_GARBLE_IN=SDS_f5.dat", "the process sent a record no worker sends"},
                               Fault{"HDFRAW_TEST_SPIN_IN=SDS_f5.dat",
                                     "the process made no progress for 2 seconds of processor time",
                                     "HDFRAW_TEST_STALL_SECONDS=600"}})
        for (const char* jobs : {"1", "2"}) {
            SCOPED_TRACE(fault.variable + " -j " + jobs);
            RunOptions options = hooks(fault.variable);
            if (!fault.limit.empty())
                options.env.push_back(fault.limit);
            const RunResult r = run({"-j", jobs, input("many.hdf").string()}, options);
            std::string expected = clean.out;
            // The expected report is the clean one with the failure line inserted right after f5's
            // report, so every other line must stay in place.
            const std::size_t at = expected.find(f5_report);
            ASSERT_NE(at, std::string::npos);
            expected.insert(at + f5_report.size(), "read SDS f5 failed: " + fault.tail + ".\n");
            EXPECT_EQ(r.out, expected);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "");
            // Every file but f5's must match the clean run byte for byte.
            std::map<std::string, Bytes> others = clean.files;
            others.erase("SDS_f5.dat");
            EXPECT_EQ(r.files, others) << "every other file complete, no file of the faulty field";
        }
}

// Small files go to a worker many at a time, in one write, and their results come back one by one:
// a fault far into such a queue still costs only its own field, says its own last words, and the
// files queued behind it are converted by the worker started after it.
TEST_F(Workers, AFaultBehindManyQueuedSmallFilesCostsOnlyItsField)
{
    FileSpec contents;
    for (int i = 0; i < 300; ++i) {
        // Zero-padded three-digit names, e.g. i = 5 gives "1005" and then "005", so s000 to s299
        // follow one another in order.
        const std::string number = std::to_string(1000 + i).substr(1);
        contents.sds.push_back({"s" + number, DFNT_INT16, {{"r", 4}, {"c", 5}}, true, {}, ""});
    }
    build_file(input("small.hdf").string(), contents);
    const RunResult clean = run({input("small.hdf").string()});
    ASSERT_EQ(clean.status, 0);
    ASSERT_EQ(clean.files.size(), 300u);
    // The failure line for s200 goes right before s201's report, i.e. right after s200's own
    // report.
    const std::size_t next = clean.out.find("\n int16  SDS_s201.dat");
    ASSERT_NE(next, std::string::npos);
    std::map<std::string, Bytes> others = clean.files;
    others.erase("SDS_s200.dat");

    for (const Fault& fault : {Fault{"HDFRAW_TEST_ABORT_IN=SDS_s200.dat",
                                     "the process died of Aborted (signal 6): free(): double free detected in tcache 2"},
                               Fault{"HDFRAW_TEST_GARBLE_IN=SDS_s200.dat", "the process sent a record no worker sends"},
                               Fault{"HDFRAW_TEST_HANG_IN=SDS_s200.dat", "the process made no progress for 2 seconds"}})
        for (const char* jobs : {"1", "3"}) {
            SCOPED_TRACE(fault.variable + " -j " + jobs);
            const RunResult r = run({"-j", jobs, input("small.hdf").string()}, hooks(fault.variable));
            std::string expected = clean.out;
            expected.insert(next, "read SDS s200 failed: " + fault.tail + ".\n");
            EXPECT_EQ(r.out, expected);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.files, others);
        }
}

TEST_F(Workers, AbortMessagesGoIntoTheLineNotToStandardError)
{
    build_file(input("many.hdf").string(), many_fields());
    const RunResult clean = run({input("many.hdf").string()});
    for (const char* jobs : {"1", "2"}) {
        const RunResult r = run({"-j", jobs, input("many.hdf").string()}, hooks("HDFRAW_TEST_ABORT_IN=SDS_f5.dat"));
        // The text the abort hook writes to standard error must show up inside the field's failure
        // line, and standard error itself stays empty.
        EXPECT_NE(r.out.find(f5_report + "read SDS f5 failed: the process died of Aborted (signal 6): "
                                         "free(): double free detected in tcache 2.\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
        // Eleven of the twelve files remain: only f5's is missing.
        EXPECT_EQ(r.files.size(), 11u);
    }
}

// A mix of data sets, a swath and a grid, converted with several worker settings, must match the
// default run in report, files and status.
TEST_F(Workers, TheReportAndTheFilesDoNotDependOnTheNumberOfWorkers)
{
    FileSpec contents = many_fields();
    SwathSpec swath;
    swath.name = "S";
    swath.dims = {{"Track", 40}, {"Xtrack", 30}};
    swath.geo_fields = {{"Latitude", "Track,Xtrack", DFNT_FLOAT32}};
    swath.data_fields = {{"Radiance", "Track,Xtrack", DFNT_INT16}, {"Cloud", "Track,Xtrack", DFNT_UINT8}};
    contents.swaths = {swath};
    GridSpec grid;
    grid.name = "G";
    grid.fields = {{"Snow", "YDim,XDim", DFNT_UINT8}, {"Ice", "YDim,XDim", DFNT_FLOAT64}};
    contents.grids = {grid};
    build_file(input("mixed.hdf").string(), contents);
    const RunResult one = run({input("mixed.hdf").string()});
    for (const char* jobs : {"-j2", "-j3", "--jobs=0"}) {
        const RunResult r = run({jobs, input("mixed.hdf").string()});
        EXPECT_EQ(r.out, one.out) << jobs;
        EXPECT_EQ(r.files, one.files) << jobs;
        EXPECT_EQ(r.status, one.status) << jobs;
    }
}

// The real MOD04 granule, with the reads of one of its 79 fields crashing inside the library.
TEST_F(Workers, ARealGranuleLosesOnlyTheFieldWhoseReadsCrash)
{
    const fs::path granule = shared_data_dir() / "eos_swath_MOD04_L2.A2015021.0020.051.NRT_deflate.hdf";
    // Skipped when the shared data directory is unset or lacks the granule.
    if (shared_data_dir().empty() || !fs::exists(granule))
        GTEST_SKIP() << "no MOD04 granule in the shared data";
    const RunResult clean = run({granule.string()});
    ASSERT_EQ(clean.status, 0);
    ASSERT_EQ(clean.files.size(), 79u);
    RunOptions options;
    // The preloaded library crashes reads of Cloud_Mask_QA. verify_asan_link_order=0 is needed
    // because the preload comes before the ASan runtime in the library list, which ASan would
    // otherwise reject.
    options.env = {std::string("LD_PRELOAD=") + HDFRAW_CRASH_READS_LIBRARY, "HDFRAW_PRELOAD_CRASH_FIELD=Cloud_Mask_QA",
                   "ASAN_OPTIONS=handle_segv=0:verify_asan_link_order=0:detect_leaks=0"};
    // The last dimension line of the field's report, searched only after the field's file name so
    // that an earlier field with the same line is not matched.
    const std::string report = "  Dim 2:  \"Cell_Across_Swath\" = 135\n";
    for (const char* jobs : {"1", "2"}) {
        const RunResult r = run({"-j", jobs, granule.string()}, options);
        std::string expected = clean.out;
        const std::size_t at = expected.find(report, expected.find("SWATH_mod04_Cloud_Mask_QA.dat ("));
        ASSERT_NE(at, std::string::npos);
        expected.insert(at + report.size(),
                        "read field Cloud_Mask_QA failed: the process died of Segmentation fault (signal 11).\n");
        EXPECT_EQ(r.out, expected) << "-j " << jobs;
        EXPECT_EQ(r.status, 1);
        std::map<std::string, Bytes> others = clean.files;
        others.erase("SWATH_mod04_Cloud_Mask_QA.dat");
        EXPECT_EQ(r.files, others) << "-j " << jobs;
    }
}

// A crash while the file is inquired: what was planned before is converted, then the run stops.
TEST_F(Workers, ACrashWhilePlanningKeepsWhatWasPlannedBefore)
{
    FileSpec contents;
    contents.sds = {{"first", DFNT_INT32, {{"a", 10}}, true, {}, ""},
                    {"second", DFNT_INT16, {{"b", 3}}, true, {}, ""},
                    {"third", DFNT_INT16, {{"b", 3}}, true, {}, ""}};
    WrittenValues written = build_file(input("plan.hdf").string(), contents);
    RunOptions options;
    // The preload crashes while "second" is being inquired, so only first has been planned by
    // then.
    options.env = {std::string("LD_PRELOAD=") + HDFRAW_CRASH_READS_LIBRARY, "HDFRAW_PRELOAD_CRASH_INQUIRY=second",
                   "ASAN_OPTIONS=handle_segv=0:verify_asan_link_order=0:detect_leaks=0"};
    for (const char* jobs : {"1", "2"}) {
        const RunResult r = run({"-j", jobs, input("plan.hdf").string()}, options);
        // After first's report comes a stop message without "while reading field", since the crash
        // happened outside any field read.
        EXPECT_EQ(r.out, "\n int32  SDS_first.dat (a=10)\n  Data type: signed 32-bit integer\n  Number of Dimensions: 1\n"
                         "    Dim 1:  \"a\" = 10\nConversion of " + input("plan.hdf").string() +
                             " stopped: the process died of Segmentation fault (signal 11).\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(file_names(r), std::vector<std::string>{"SDS_first.dat"});
        EXPECT_EQ(r.files.at("SDS_first.dat"), written.at("first"));
    }
}

// The parent is interrupted in the middle of a large field: no file under a final name is incomplete.
TEST_F(Workers, AnInterruptRemovesTheFieldBeingWrittenAndEndsByTheSignal)
{
    FileSpec contents;
    // big is 4000 × 1000 int32 = 16,000,000 bytes, and the slow hook adds 20 ms to each read,
    // leaving time to interrupt it mid-field.
    contents.sds = {{"first", DFNT_INT32, {{"a", 10}}, true, {}, ""},
                    {"big", DFNT_INT32, {{"r", 4000}, {"c", 1000}}, true, {}, ""},
                    {"last", DFNT_INT16, {{"b", 3}}, true, {}, ""}};
    WrittenValues written = build_file(input("big.hdf").string(), contents);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        RunOptions options = hooks("HDFRAW_TEST_SLOW_IN=SDS_big.dat");
        options.while_running = [this](pid_t pid) {
            const fs::path partial = out_dir() / ".SDS_big.dat.partial";
            // Waits up to 1000 × 10 ms for the hidden .partial file to hold data, then 50 ms more,
            // so the signal arrives while big is being written.
            for (int i = 0; i < 1000 && !(fs::exists(partial) && fs::file_size(partial) > 0); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::kill(pid, sig_);
        };
        sig_ = signal;
        const RunResult r = run({input("big.hdf").string()}, options);
        // Status 128 plus the signal number is how the harness reports a run ended by a signal.
        EXPECT_EQ(r.status, 128 + signal);
        const std::string name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
        EXPECT_NE(r.out.find("Conversion of " + input("big.hdf").string() + " stopped: interrupted by " + name +
                             " (signal " + std::to_string(signal) + ") while reading field big.\n"),
                  std::string::npos)
            << r.out;
        // The partial file is gone and last was never reached, so only first remains.
        EXPECT_EQ(file_names(r), std::vector<std::string>{"SDS_first.dat"});
        EXPECT_EQ(r.files.at("SDS_first.dat"), written.at("first"));
    }
}

// No worker outlives a parent that is killed outright.
TEST_F(Workers, AKilledParentTakesItsWorkersWithIt)
{
    build_file(input("many.hdf").string(), many_fields());
    // Orphaned workers are reparented to this test process, so waitpid below can see any that
    // outlive the killed parent.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);   // orphans become this process's children
    RunOptions options = hooks("HDFRAW_TEST_SPIN_IN=SDS_f5.dat");
    options.env.push_back("HDFRAW_TEST_SPIN_SECONDS=600");
    options.while_running = [](pid_t pid) {
        // 1.5 seconds lets the workers start and one of them begin spinning on f5 before the
        // parent is killed with SIGKILL.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ::kill(pid, SIGKILL);
    };
    const RunResult r = run({"-j", "2", input("many.hdf").string()}, options);
    EXPECT_EQ(r.status, 128 + SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool children = true;
    while (children && std::chrono::steady_clock::now() < deadline) {
        // Reaps every child that has already exited, so the next call reports only children still
        // running.
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        // waitpid returns 0 with WNOHANG only while some child exists and has not exited, and -1
        // once none is left.
        children = ::waitpid(-1, nullptr, WNOHANG) == 0;   // 0: some child still runs
        if (children)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(children) << "a worker outlived its parent";
}

} // namespace
