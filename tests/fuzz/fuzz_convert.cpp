// libFuzzer harness: the whole conversion of one mutated input file, in a scratch directory.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/run.h"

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
    const fs::path started_in = fs::current_path();
    const fs::path cwd = scratch();
    const fs::path input = cwd.parent_path() / (cwd.filename().string() + ".hdf");
    {
        std::FILE* f = std::fopen(input.c_str(), "wb");
        if (!f)
            return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    std::FILE* out = std::fopen("/dev/null", "w");
    fs::current_path(cwd);
    run_sequence(out, input.string());
    fs::current_path(started_in);
    std::fclose(out);
    for (const auto& entry : fs::directory_iterator(cwd))
        fs::remove(entry.path());
    return 0;
}
