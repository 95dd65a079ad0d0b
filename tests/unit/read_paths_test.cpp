// A swath or grid field stored in a data set of its own is inquired and read through that data set;
// the plan, and every byte converted, must equal what the swath and grid calls give, field by field,
// on every fixture and every real file.
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include <gtest/gtest.h>

#include "convert/convert_file.h"
#include "fixtures/fixture_builder.h"
#include "plan/run_plan.h"

namespace fs = std::filesystem;

namespace {

// Collects what one planning run reports: each text line in order, each planned file in order, and
// the container JSON pieces joined into a single string so two runs compare with one equality
// check.
struct Planned {
    std::vector<std::string> texts;
    std::vector<PlannedFile> files;
    std::string containers;
};

// Runs the planner with attributes on, once per planning route. The inquiring, globals and member
// reports go to empty handlers, so they play no part in the comparison.
Planned plan(const fs::path& input, bool eos_calls_only)
{
    Planned p;
    PlanSink sink;
    sink.text = [&p](int32, bool, const std::string& text) { p.texts.push_back(text); };
    sink.file = [&p](const PlannedFile& file) { p.files.push_back(file); };
    sink.inquiring = [](const std::string&) {};
    sink.container = [&p](const std::string& json) { p.containers += json; };
    sink.globals = [](const std::string&) {};
    sink.member = [](const std::string&, const std::string&) {};
    PlanChoices choices;
    choices.attributes = true;
    choices.eos_calls_only = eos_calls_only;
    plan_run(input.string(), sink, choices);
    return p;
}

std::string bytes_of(const fs::path& path)
{
    // Opened in binary so the comparison covers every byte of the output.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Converts `file` into `directory`; the outcome and the bytes left (or "" when no file is left).
std::pair<Outcome, std::string> convert(const fs::path& input, const PlannedFile& file, const fs::path& directory)
{
    const ConvertSettings settings{input.string(), directory.string(), nullptr};
    FieldSource source;
    source.input = input.string();
    BlockBuffer buffer;
    // A fresh BlockBuffer is used for each call, so the two conversions being compared share no
    // buffer.
    const Outcome outcome = convert_file(source, file, 0, settings, buffer, [] {});
    const fs::path output = directory / file.output;
    // An empty output file and no output file both give "", so the byte check cannot tell those
    // two apart; only the outcome can.
    return {outcome, fs::exists(output) ? bytes_of(output) : std::string()};
}

// Builds every fixture of the corpus in the scratch directory, then adds every entry directly
// under the shared data directory except its README. Sorting gives a fixed order, so traces and
// counts repeat from run to run.
std::vector<fs::path> inputs(const fs::path& scratch)
{
    std::vector<fs::path> paths;
    for (const auto& [name, contents] : fixture_corpus()) {
        paths.push_back(scratch / name);
        build_file(paths.back().string(), contents);
    }
    const fs::path shared = HDFRAW_DATA_DIR;
    if (fs::is_directory(shared))
        for (const auto& entry : fs::directory_iterator(shared))
            if (entry.path().filename() != "README.md")
                paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(ReadPaths, FieldsReadThroughTheirDataSetsEqualTheSwathAndGridCalls)
{
    // The process id in the name keeps concurrent test runs from sharing a scratch directory.
    const fs::path scratch = fs::temp_directory_path() / ("hdfraw-read-paths-" + std::to_string(::getpid()));
    // The two routes need separate output directories because each pair of planned files shares
    // its output name, as checked below.
    fs::create_directories(scratch / "fast");
    fs::create_directories(scratch / "calls");
    std::size_t through_sds = 0, eos_fields = 0;
    for (const fs::path& input : inputs(scratch)) {
        SCOPED_TRACE(input.filename().string());
        const Planned fast = plan(input, false);
        const Planned calls = plan(input, true);
        // Texts and container JSON must match exactly, in order, between the two routes.
        EXPECT_EQ(fast.texts, calls.texts);
        EXPECT_EQ(fast.containers, calls.containers);
        // This is an ASSERT because the loop below indexes both file lists by the same position.
        ASSERT_EQ(fast.files.size(), calls.files.size());
        for (std::size_t i = 0; i < fast.files.size(); ++i) {
            const PlannedFile& f = fast.files[i];
            const PlannedFile& c = calls.files[i];
            SCOPED_TRACE(f.output);
            // The calls-only plan must never mark a file as read through its data set. Only the
            // other plan may choose that route.
            EXPECT_FALSE(c.through_sds);
            EXPECT_EQ(f.kind, c.kind);
            EXPECT_EQ(f.name, c.name);
            EXPECT_EQ(f.output, c.output);
            EXPECT_EQ(f.sds_index, c.sds_index);
            EXPECT_EQ(f.number_type, c.number_type);
            EXPECT_EQ(f.dims, c.dims);
            EXPECT_EQ(f.dim_names, c.dim_names);
            EXPECT_EQ(f.report_sizes, c.report_sizes);
            EXPECT_EQ(f.chunks, c.chunks);
            EXPECT_EQ(f.inquiry_failed, c.inquiry_failed);
            EXPECT_EQ(f.report, c.report);
            EXPECT_EQ(f.attributes, c.attributes);
            // SDS files do not count. Every other kind counts as a swath or grid field, and only
            // those the fast plan reads through a data set are converted both ways.
            if (f.kind == FileKind::sds)
                continue;
            ++eos_fields;
            if (!f.through_sds)
                continue;
            ++through_sds;
            const auto read_fast = convert(input, f, scratch / "fast");
            const auto read_calls = convert(input, c, scratch / "calls");
            EXPECT_EQ(read_fast.first, read_calls.first);
            EXPECT_EQ(read_fast.second, read_calls.second) << "bytes differ";
        }
    }
    fs::remove_all(scratch);
    // The check below needs strictly more than half, using integer division. For example, with 7
    // fields, 7 / 2 is 3, so at least 4 must go through their data sets.
    std::printf("%zu of %zu swath and grid fields read through their data sets\n", through_sds, eos_fields);
    // The fixtures alone store most of their fields in data sets of their own.
    EXPECT_GT(through_sds, eos_fields / 2) << through_sds << " of " << eos_fields;
}

} // namespace
