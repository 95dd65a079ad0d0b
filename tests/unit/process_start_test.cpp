// What a worker does before its first file: the heap's first pages touched in one call, and the
// planner's end told before the file is closed.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "core/huge_pages.h"
#include "fixtures/fixture_builder.h"
#include "plan/run_plan.h"

namespace fs = std::filesystem;

namespace {

long minor_faults()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool own_allocator = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool own_allocator = false;
#else
constexpr bool own_allocator = true;
#endif
#else
constexpr bool own_allocator = true;
#endif

} // namespace

TEST(ProcessStart, APopulatedHeapServesSmallBlocksWithoutAFaultEach)
{
    if (!own_allocator)
        GTEST_SKIP() << "the sanitizer's allocator keeps freed memory aside";
    // As a worker sets its allocator up before populating.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    constexpr std::size_t blocks = 400, size = 4000;   // 1.6 MB: 390 pages of their own
    populate_heap(std::size_t{2} << 20);
    const long before = minor_faults();
    std::vector<char*> held;
    for (std::size_t i = 0; i < blocks; ++i) {
        held.push_back(static_cast<char*>(std::malloc(size)));
        std::memset(held.back(), 1, size);
    }
    const long faults = minor_faults() - before;
    for (char* p : held)
        std::free(p);
    ::mallopt(M_MMAP_THRESHOLD, 128 << 10);
    ::mallopt(M_TRIM_THRESHOLD, 128 << 10);
    EXPECT_LT(faults, 40) << "pages faulted in one by one";
}

TEST(ProcessStart, PopulatingForAnUnreadableInputDoesNothing)
{
    populate_heap_for("/nonexistent/hdfraw-no-such-file.hdf");
    populate_heap_for("");
}

// The planner's end record is what lets the run finish: it must come after every item of the plan,
// once, and say what plan_run returns, for files that open, files that do not, and files with nothing.
TEST(ProcessStart, ThePlanEndIsToldOnceAfterEveryItem)
{
    const fs::path scratch = fs::temp_directory_path() / ("hdfraw-process-start-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    std::vector<fs::path> inputs = {scratch / "missing.hdf", scratch / "text.hdf"};
    std::ofstream(inputs.back()) << "not an HDF file\n";
    for (const auto& [name, contents] : fixture_corpus()) {
        inputs.push_back(scratch / name);
        build_file(inputs.back().string(), contents);
    }
    const fs::path shared = HDFRAW_DATA_DIR;
    for (const char* name : {"eos_swath_MOD04_L2.A2015021.0020.051.NRT_deflate.hdf", "eos_swath_attrs_only_no_fields.hdf",
                             "odd_netcdf3_classic_not_hdf4_test1.nc", "odd_hdf5_file_with_hdf_extension.hdf"})
        if (fs::exists(shared / name))
            inputs.push_back(shared / name);
    for (bool eos_calls_only : {false, true})
        for (const fs::path& input : inputs) {
            SCOPED_TRACE(input.string() + (eos_calls_only ? " (swath and grid calls only)" : ""));
            int ends = 0;
            bool item_after_end = false;
            PlanEnd told;
            PlanSink sink;
            sink.text = [&](int32, bool, const std::string&) { item_after_end |= ends > 0; };
            sink.file = [&](const PlannedFile&) { item_after_end |= ends > 0; };
            sink.inquiring = [](const std::string&) {};
            sink.container = [&](const std::string&) { item_after_end |= ends > 0; };
            sink.globals = [&](const std::string&) { item_after_end |= ends > 0; };
            sink.member = [&](const std::string&, const std::string&) { item_after_end |= ends > 0; };
            PlanChoices choices;
            choices.attributes = true;
            choices.eos_calls_only = eos_calls_only;
            const PlanEnd end = plan_run(input.string(), sink, choices, [&](const PlanEnd& e) {
                ++ends;
                told = e;
            });
            EXPECT_EQ(ends, 1);
            EXPECT_FALSE(item_after_end);
            EXPECT_EQ(told.closing, end.closing);
            EXPECT_EQ(told.opened, end.opened);
            EXPECT_EQ(told.nothing_found, end.nothing_found);
        }
    fs::remove_all(scratch);
}
