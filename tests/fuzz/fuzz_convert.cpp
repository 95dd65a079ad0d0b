// libFuzzer harness: planning and converting one mutated input file in-process, in a scratch directory
// (the watching parent is left out: its worker processes would hide the crashes from the fuzzer).
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/convert_file.h"
#include "plan/run_plan.h"

namespace fs = std::filesystem;

namespace {

// Where the converter writes; libFuzzer itself keeps the directory it was started in.
const fs::path& scratch()
{
    static const fs::path dir = [] {
        std::string path = (fs::temp_directory_path() / "hdfraw-fuzz-XXXXXX").string();
        if (!::mkdtemp(path.data()))
            std::abort();
        return fs::path(path);
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    scratch();
    // A mutated size can claim terabytes: the writes must fail, not fill the disk.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 << 20, 64 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path cwd = scratch();
    const fs::path input = cwd.parent_path() / (cwd.filename().string() + ".hdf");
    {
        std::FILE* f = std::fopen(input.c_str(), "wb");
        if (!f)
            return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    std::vector<PlannedFile> files;
    PlanSink sink;
    sink.text = [](int32, bool, const std::string&) {};
    sink.file = [&files](const PlannedFile& file) { files.push_back(file); };
    sink.inquiring = [](const std::string&) {};
    sink.container = [](const std::string&) {};
    sink.globals = [](const std::string&) {};
    sink.member = [](const std::string&, const std::string&) {};
    PlanChoices choices;
    choices.attributes = true;
    choices.geolocation = true;
    plan_run(input.string(), sink, choices);
    {
        ConvertSettings settings{input.string(), cwd.string(), nullptr};
        FieldSource source;
        source.input = input.string();
        BlockBuffer buffer;
        for (std::size_t i = 0; i < files.size(); ++i)
            convert_file(source, files[i], i, settings, buffer, [] {});
    }
    for (const auto& entry : fs::directory_iterator(cwd))
        fs::remove(entry.path());
    return 0;
}
