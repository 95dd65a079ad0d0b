// Truncated downloads and damaged files: every run ends with a clear message and a status that says
// what happened, never with a crash, a hang, a changed input or a file that disagrees with its report.
#include "cli/harness.h"
#include "cli/report_check.h"

#include <algorithm>
#include <random>

#include <hdf.h>

namespace {

void write_bytes(const fs::path& path, const Bytes& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// True unless a sanitizer found the fault in hdfraw's own code: its first frame past the allocator
// lies in one of the HDF libraries.
bool crash_inside_the_libraries(const std::string& err)
{
    const std::size_t report = err.find("ERROR: AddressSanitizer");
    if (err.find("runtime error:") != std::string::npos)
        return false;
    if (report == std::string::npos)
        return true;
    const std::size_t frame = err.find("    #1 ", report);
    if (frame == std::string::npos)
        return false;
    const std::string line = err.substr(frame, err.find('\n', frame) - frame);
    return line.find("libmfhdfalt") != std::string::npos || line.find("libdfalt") != std::string::npos ||
           line.find("libhdfeos") != std::string::npos;
}

class BrokenInput : public CliTest {
protected:
    // The watched binary with a short stall limit, so that a hang inside the libraries ends the test
    // quickly; a segfault must kill the process as it would in production, not go to ASan.
    RunOptions watched()
    {
        RunOptions options;
        options.test_hooks = true;
        options.file_size_limit = 256ul << 20;   // a damaged size must not fill the disk
        // In the sanitizer build a fault the sanitizer sees inside the libraries aborts, as glibc would.
        options.env = {"HDFRAW_TEST_STALL_SECONDS=20",
                       "ASAN_OPTIONS=handle_segv=0:abort_on_error=1:allocator_may_return_null=1"};
        return options;
    }

    void check_damaged(const std::string& what, const Bytes& damaged)
    {
        SCOPED_TRACE(what);
        const fs::path path = input("damaged.hdf");
        write_bytes(path, damaged);
        for (const auto& entry : fs::directory_iterator(out_dir()))
            fs::remove(entry.path());
        const RunResult r = convert_path(path, watched());
        EXPECT_LT(r.status, 2) << r.out;
        // A library that corrupts its own memory gets the C library's (or, in the sanitizer build, the
        // sanitizer's) report on standard error before the process dies; hdfraw itself writes there only
        // the one line of why a file that does not open cannot be read.
        const std::string reason_line = "hdfraw: " + path.string() + ": ";
        if (r.out.find("failed or file doesn't exist.") != std::string::npos) {
            EXPECT_EQ(r.err.compare(0, reason_line.size(), reason_line), 0) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        } else if (r.out.find("stopped: the process died of") == std::string::npos) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_TRUE(crash_inside_the_libraries(r.err)) << r.err;
        }
        EXPECT_TRUE(r.inputs_unchanged);
        expect_consistent_with_report(r);
    }

    // A fixture of every kind of object, and a real HDF-EOS file where the shared data is present.
    std::vector<Bytes> samples()
    {
        build_file(input("sample.hdf").string(), fixture_corpus().at("demo.hdf"));
        std::vector<Bytes> all = {read_bytes(input("sample.hdf"))};
        const fs::path real = shared_data_dir() / "eos_grid_hdfeos219_testdriver_utm_ps_geo_mrgfld.hdf";
        if (!shared_data_dir().empty() && fs::exists(real))
            all.push_back(read_bytes(real));
        return all;
    }
};

TEST_F(BrokenInput, RandomBytes)
{
    std::mt19937 random(7);
    Bytes bytes(50000);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random());
    check_damaged("random bytes", bytes);
    // Random bytes behind a valid HDF4 signature.
    const unsigned char signature[] = {0x0e, 0x03, 0x13, 0x01};
    std::copy(signature, signature + 4, bytes.begin());
    check_damaged("random bytes with a signature", bytes);
}

TEST_F(BrokenInput, TruncatedCopies)
{
    for (const Bytes& original : samples())
        for (double fraction : {0.001, 0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99}) {
            const Bytes truncated(original.begin(),
                                  original.begin() + static_cast<std::ptrdiff_t>(original.size() * fraction));
            check_damaged("truncated to " + std::to_string(truncated.size()) + " bytes", truncated);
        }
}

TEST_F(BrokenInput, FlippedBytes)
{
    for (const Bytes& original : samples())
        for (unsigned seed = 1; seed <= 6; ++seed) {
            std::mt19937 random(seed);
            // Metadata (the data descriptor blocks and headers near the start) and anywhere in the file.
            for (std::size_t region : {std::min<std::size_t>(original.size(), 4096), original.size()}) {
                Bytes damaged = original;
                for (int flips = 0; flips < 40; ++flips)
                    damaged[random() % region] ^= static_cast<unsigned char>(1u << (random() % 8));
                check_damaged("seed " + std::to_string(seed) + " in the first " + std::to_string(region) +
                                  " bytes of a file of " + std::to_string(original.size()),
                              damaged);
            }
        }
}

} // namespace
