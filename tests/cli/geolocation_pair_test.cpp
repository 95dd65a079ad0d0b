// A swath's latitude and longitude file are computed together by one worker: the files, the report
// and the failures are those of each file on its own, for any number of workers and any selection.
#include "cli/harness.h"

#include <set>
#include <sstream>

#include "fixtures/geolocation_fixtures.h"

namespace {

const std::string lat = "GEO_SWATH_Antimeridian_DataTrack_DataXtrack_Latitude.dat";
const std::string lon = "GEO_SWATH_Antimeridian_DataTrack_DataXtrack_Longitude.dat";

class GeolocationPair : public CliTest {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        // The five swaths that have geolocation files (a faulty one would leave the library's
        // state to the next test of this process).
        FileSpec swaths = geolocation_fixtures().at("geo_swaths.hdf");
        swaths.swaths.resize(5);
        build_file(input("geo.hdf").string(), swaths);
    }
    fs::path log() const { return out_dir().parent_path() / "reads.log"; }
    RunOptions hooks(std::vector<std::string> more = {}) const
    {
        RunOptions options;
        options.test_hooks = true;
        options.env = {"HDFRAW_TEST_READ_LOG=" + log().string(), "ASAN_OPTIONS=handle_segv=0:handle_abort=0"};
        options.env.insert(options.env.end(), more.begin(), more.end());
        return options;
    }
    RunResult run(const std::vector<std::string>& args, const RunOptions& options = {})
    {
        fs::remove_all(out_dir());
        fs::create_directories(out_dir());
        fs::remove(log());
        return run_hdfraw(out_dir(), args, options);
    }
    // The processes that computed each geolocation file.
    std::map<std::string, std::set<std::string>> computed_by() const
    {
        std::map<std::string, std::set<std::string>> by_file;
        std::istringstream in(read_text(log()));
        for (std::string pid, file; in >> pid >> file;)
            if (file.rfind("GEO_", 0) == 0)
                by_file[file].insert(pid);
        return by_file;
    }
    // How many times the file was computed: once a part, whichever worker took it (a worker that
    // finishes its part early may take the next one too).
    std::size_t parts_of(const std::string& file) const
    {
        std::size_t parts = 0;
        std::istringstream in(read_text(log()));
        for (std::string pid, logged; in >> pid >> logged;)
            parts += logged == file;
        return parts;
    }
};

TEST_F(GeolocationPair, OneWorkerComputesBothFilesWithAnyNumberOfWorkers)
{
    const RunResult one = run({"-g", "-m", "m.json", input("geo.hdf").string()});
    ASSERT_EQ(one.status, 0) << one.out;
    ASSERT_TRUE(one.files.count(lat) && one.files.count(lon));
    for (const char* jobs : {"1", "2", "3"}) {
        const RunResult r = run({"-g", "-j", jobs, "-m", "m.json", input("geo.hdf").string()}, hooks());
        EXPECT_EQ(r.out, one.out) << jobs;
        EXPECT_EQ(r.files, one.files) << jobs;
        const auto by = computed_by();
        ASSERT_EQ(by.size(), 10u) << "five swaths with a pair each";
        for (const auto& [file, pids] : by) {
            EXPECT_EQ(pids.size(), 1u) << file;
            const std::string other = file.substr(0, file.rfind('_')) + (file.find("_Latitude") != std::string::npos
                                                                              ? "_Longitude.dat" : "_Latitude.dat");
            EXPECT_EQ(by.at(other), pids) << file << ": its pair computed by the same process";
        }
    }
}

TEST_F(GeolocationPair, EitherFileAloneHasTheBytesOfThePair)
{
    const RunResult both = run({"-g", input("geo.hdf").string()});
    ASSERT_EQ(both.status, 0) << both.out;
    for (const std::string& only : {lat, lon})
        for (const char* jobs : {"1", "2"}) {
            const RunResult r = run({"-g", "-j", jobs, "-f", only, input("geo.hdf").string()});
            EXPECT_EQ(r.status, 0) << r.out;
            ASSERT_EQ(r.files.size(), 1u) << only;
            EXPECT_EQ(r.files.begin()->first, only);
            EXPECT_EQ(r.files.begin()->second, both.files.at(only));
        }
}

TEST_F(GeolocationPair, ACrashWhileComputingThePairCostsBothFilesAndNothingElse)
{
    const RunResult clean = run({"-g", input("geo.hdf").string()});
    ASSERT_EQ(clean.status, 0);
    for (const char* jobs : {"1", "2"}) {
        const RunResult r = run({"-g", "-j", jobs, input("geo.hdf").string()}, hooks({"HDFRAW_TEST_ABORT_IN=" + lon}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        // (What the process wrote before it died may be read after the result of the file before.)
        for (const std::string& file : {lat, lon})
            EXPECT_NE(r.out.find("compute geolocation " + file + " failed: the process died of Aborted (signal 6)"),
                      std::string::npos)
                << jobs << "\n" << r.out;
        std::map<std::string, Bytes> others = clean.files;
        others.erase(lat);
        others.erase(lon);
        EXPECT_EQ(r.files, others) << jobs << ": neither file of the pair is left, every other one is";
    }
}

// Rows of a pair cut across workers by whole scans: each part computes its rows of both files, and
// the files, the report and the failures are those of the pair computed by one worker.
TEST_F(GeolocationPair, RowsCutAcrossWorkersHaveTheBytesOfOneWorker)
{
    // Without scans (rows cut anywhere), and scans of two and of three rows (ten rows: a short last one).
    for (const std::string scan : {"-g", "--scan-rows=2", "--scan-rows=3"}) {
        const RunResult one = run({"-g", scan, "-m", "m.json", input("geo.hdf").string()});
        ASSERT_EQ(one.status, 0) << one.out;
        for (const char* jobs : {"2", "3", "8"}) {
            const RunResult r = run({"-g", scan, "-j", jobs, "-m", "m.json", input("geo.hdf").string()},
                                    hooks({"HDFRAW_TEST_PAIR_SPLIT_PIXELS=1"}));
            EXPECT_EQ(r.status, 0) << scan << " -j" << jobs;
            EXPECT_EQ(r.out, one.out) << scan << " -j" << jobs;
            EXPECT_EQ(r.files, one.files) << scan << " -j" << jobs;
            // The Antimeridian swath has ten rows: a part for each worker, at most one a scan.
            const std::size_t scans = scan == "--scan-rows=2" ? 5 : scan == "--scan-rows=3" ? 4 : 10;
            const std::size_t parts = std::min<std::size_t>(std::stoul(jobs), scans);
            EXPECT_EQ(parts_of(lat), parts) << scan << " -j" << jobs;
            EXPECT_LE(computed_by().at(lat).size(), parts) << scan << " -j" << jobs;
            EXPECT_EQ(computed_by().at(lat), computed_by().at(lon)) << scan << " -j" << jobs;
        }
    }
    // With quick-looks a file is seen whole by one worker: not cut.
    const RunResult page = run({"-g", "-j", "3", "--html", input("geo.hdf").string()},
                               hooks({"HDFRAW_TEST_PAIR_SPLIT_PIXELS=1"}));
    EXPECT_EQ(page.status, 0) << page.out;
    EXPECT_EQ(parts_of(lat), 1u);
}

TEST_F(GeolocationPair, ACrashInRowsCutAcrossWorkersCostsBothFilesAndNothingElse)
{
    const RunResult clean = run({"-g", input("geo.hdf").string()});
    ASSERT_EQ(clean.status, 0);
    std::map<std::string, Bytes> others = clean.files;
    others.erase(lat);
    others.erase(lon);
    for (const char* jobs : {"2", "3"})
        for (const std::string& dies : {lat, lon}) {
            const RunResult r = run({"-g", "-j", jobs, input("geo.hdf").string()},
                                    hooks({"HDFRAW_TEST_ABORT_IN=" + dies, "HDFRAW_TEST_PAIR_SPLIT_PIXELS=1"}));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "");
            for (const std::string& file : {lat, lon})
                EXPECT_NE(r.out.find("compute geolocation " + file + " failed: the process died of Aborted (signal 6)"),
                          std::string::npos)
                    << jobs << "\n" << r.out;
            EXPECT_EQ(r.files, others) << jobs << ": neither file of the pair is left, every other one is";
        }
}

} // namespace
