// Truncated downloads and damaged files: every run ends with a clear message and a status that says
// what happened, never with a crash, a hang, a changed input or a file that disagrees with its report.
#include "cli/harness.h"
#include "cli/report_check.h"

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

class BrokenInput : public CliTest {
protected:
    // The watched binary with a short stall limit, so that a hang inside the libraries ends the test
    // quickly; a segfault must kill the process as it would in production, not go to ASan.
    RunOptions watched()
    {
        RunOptions options;
        options.test_hooks = true;
        options.env = {"HDFRAW_TEST_STALL_SECONDS=20", "ASAN_OPTIONS=handle_segv=0:allocator_may_return_null=1"};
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
        // A library that smashes its own stack gets the C library's one line on standard error before
        // the process dies; hdfraw itself never writes there.
        if (r.out.find("stopped: the process died of") == std::string::npos) {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_TRUE(r.inputs_unchanged);
        expect_consistent_with_report(r);
    }

    Bytes sample()
    {
        const fs::path real = shared_data_dir() / "eos_grid_hdfeos219_testdriver_utm_ps_geo_mrgfld.hdf";
        if (!shared_data_dir().empty() && fs::exists(real))
            return read_bytes(real);
        build_file(input("sample.hdf").string(), fixture_corpus().at("demo.hdf"));
        return read_bytes(input("sample.hdf"));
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
    const Bytes original = sample();
    for (double fraction : {0.001, 0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99}) {
        const Bytes truncated(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(original.size() * fraction));
        check_damaged("truncated to " + std::to_string(truncated.size()) + " bytes", truncated);
    }
}

TEST_F(BrokenInput, FlippedBytes)
{
    const Bytes original = sample();
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        // Metadata (the data descriptor blocks and headers near the start) and anywhere in the file.
        for (std::size_t region : {std::min<std::size_t>(original.size(), 4096), original.size()}) {
            Bytes damaged = original;
            for (int flips = 0; flips < 40; ++flips)
                damaged[random() % region] ^= static_cast<unsigned char>(1u << (random() % 8));
            check_damaged("seed " + std::to_string(seed) + " in the first " + std::to_string(region) + " bytes",
                          damaged);
        }
    }
}

} // namespace
