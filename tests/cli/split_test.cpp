// A large file is cut into parts that several workers convert at once: its bytes, its report and
// its failures are those of one worker converting it whole.
#include "cli/harness.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <set>
#include <sstream>

#include <hdf.h>

namespace {

// Builds one input holding three data sets, a swath and a grid. The helpers set the program's test
// environment and read back the per-process read log.
class SplitFiles : public CliTest {
protected:
    FileSpec contents()
    {
        FileSpec c;
        // "rows" has 97 rows in bands of 10, which gives nine full bands and a last band of 7.
        c.sds = {{"plain", DFNT_INT32, {{"r", 300}, {"c", 1000}}, true, {}, ""},
                 // One band along the first dimension: cut along the second.
                 {"cube", DFNT_FLOAT32, {{"z", 2}, {"y", 60}, {"x", 50}}, true, {}, "", {2, 10, 25}, true},
                 // Bands of 10 rows, the last one short.
                 {"rows", DFNT_INT16, {{"n", 97}, {"m", 40}}, true, {}, "", {10, 40}, false}};
        SwathSpec swath;
        swath.name = "S";
        swath.dims = {{"Track", 40}, {"Xtrack", 30}};
        swath.data_fields = {{"Radiance", "Track,Xtrack", DFNT_INT16}};
        c.swaths = {swath};
        GridSpec grid;
        grid.name = "G";
        grid.x_size = 40;
        grid.y_size = 30;
        grid.fields = {{"Snow", "YDim,XDim", DFNT_UINT8}};
        grid.tiles = {10, 20};
        c.grids = {grid};
        return c;
    }
    // Every file is cut, whatever its size; reads are logged by process.
    RunOptions cut_everything(std::vector<std::string> more = {})
    {
        RunOptions options;
        options.test_hooks = true;
        // A split threshold of one byte makes every file qualify for cutting. The AddressSanitizer
        // options stop the sanitizer from taking over segfault and abort handling.
        options.env = {"HDFRAW_TEST_SPLIT_BYTES=1", "HDFRAW_TEST_READ_LOG=" + log().string(),
                       "ASAN_OPTIONS=handle_segv=0:handle_abort=0"};
        options.env.insert(options.env.end(), more.begin(), more.end());
        return options;
    }
    fs::path log() const { return root_ / "reads.log"; }
    // The processes that read each output file.
    std::map<std::string, std::set<std::string>> readers()
    {
        std::map<std::string, std::set<std::string>> by_file;
        std::istringstream in(read_text(log()));
        // Each log entry is a process id followed by an output file name, separated by whitespace;
        // the set counts distinct processes per file.
        for (std::string pid, file; in >> pid >> file;)
            by_file[file].insert(pid);
        return by_file;
    }
};

TEST_F(SplitFiles, PartsConvertedBySeveralWorkersGiveTheBytesOfOneWorker)
{
    const WrittenValues written = build_file(input("f.hdf").string(), contents());
    // The reference run uses one worker and no test hooks.
    const RunResult whole = run_hdfraw(out_dir(), {input("f.hdf").string()});
    ASSERT_EQ(whole.status, 0) << whole.out;
    for (const char* jobs : {"2", "3"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        // The output directory and the log are cleared on each pass, so the files and readers of
        // one jobs count do not carry into the next.
        fs::remove_all(out_dir());
        fs::create_directories(out_dir());
        fs::remove(log());
        // Slow reads keep each part of "rows" on its worker long enough for the next part to need another.
        const RunResult r = run_hdfraw(out_dir(), {"-j", jobs, input("f.hdf").string()},
                                       cut_everything({"HDFRAW_TEST_SLOW_IN=SDS_rows.dat", "HDFRAW_TEST_SLOW_MS=300"}));
        EXPECT_EQ(r.out, whole.out);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // Comparing whole maps also catches any leftover file.
        EXPECT_EQ(r.files, whole.files) << "the same files, byte for byte, and no temporary file left";
        EXPECT_EQ(r.files.at("SDS_cube.dat"), written.at("cube"));
        EXPECT_EQ(r.files.at("SDS_rows.dat"), written.at("rows"));
        EXPECT_EQ(r.files.at("GRID_G_Snow.dat"), written.at("G/Snow"));
        // (A worker that starts late on a loaded machine may find its part taken: shared is what counts.)
        EXPECT_GE(readers()["SDS_rows.dat"].size(), 2u) << "the parts are converted by several workers";
    }
}

TEST_F(SplitFiles, GeolocationFilesAreComputedWhole)
{
    build_file(input("f.hdf").string(), contents());
    // -g adds geolocation outputs, and the split run must produce them identically.
    const RunResult whole = run_hdfraw(out_dir(), {"-g", input("f.hdf").string()});
    ASSERT_EQ(whole.status, 0) << whole.out;
    ASSERT_TRUE(whole.files.count("GEO_GRID_G_Latitude.dat"));
    fs::remove_all(out_dir());
    fs::create_directories(out_dir());
    const RunResult r = run_hdfraw(out_dir(), {"-g", "-j", "2", input("f.hdf").string()}, cut_everything());
    EXPECT_EQ(r.out, whole.out);
    EXPECT_EQ(r.files, whole.files);
}

TEST_F(SplitFiles, APartThatFailsFailsTheFileAndLeavesNothingOfIt)
{
    build_file(input("f.hdf").string(), contents());
    const RunResult whole = run_hdfraw(out_dir(), {input("f.hdf").string()});
    fs::remove_all(out_dir());
    fs::create_directories(out_dir());
    const RunResult r = run_hdfraw(out_dir(), {"-j", "2", input("f.hdf").string()},
                                   cut_everything({"HDFRAW_TEST_HANG_IN=SDS_rows.dat", "HDFRAW_TEST_STALL_SECONDS=2"}));
    const std::string report = "    Dim 2:  \"m\" = 40\n";
    std::string expected = whole.out;
    const std::size_t at = expected.find(report, expected.find("SDS_rows.dat"));
    ASSERT_NE(at, std::string::npos);
    expected.insert(at + report.size(), "read SDS rows failed: the process made no progress for 2 seconds.\n");
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 1);
    // Every file other than rows must match the reference run.
    std::map<std::string, Bytes> others = whole.files;
    others.erase("SDS_rows.dat");
    EXPECT_EQ(r.files, others) << "no file of it, not even a temporary one";
}

TEST_F(SplitFiles, AnInterruptWhilePartsAreConvertedLeavesNoTemporaryFile)
{
    build_file(input("f.hdf").string(), contents());
    RunOptions options = cut_everything({"HDFRAW_TEST_SLOW_IN=SDS_rows.dat", "HDFRAW_TEST_SLOW_MS=300"});
    // Waits up to 1000 × 10 ms for rows' partial file to appear, then 100 ms more, and sends
    // SIGTERM even if the file never appeared.
    options.while_running = [this](pid_t pid) {
        const fs::path partial = out_dir() / ".SDS_rows.dat.partial";
        for (int i = 0; i < 1000 && !fs::exists(partial); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(pid, SIGTERM);
    };
    const RunResult r = run_hdfraw(out_dir(), {"-j", "2", input("f.hdf").string()}, options);
    // SIGTERM is 15, so the expected status is 128 + 15 = 143.
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_NE(r.out.find("stopped: interrupted by SIGTERM (signal 15) while reading field rows.\n"), std::string::npos)
        << r.out;
    // No file whose name contains ".partial" may remain after the interrupt.
    for (const std::string& name : file_names(r))
        EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
    EXPECT_FALSE(r.files.count("SDS_rows.dat"));
}

} // namespace
