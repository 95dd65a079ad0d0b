// Runs the built hdfraw binary in a fresh directory and collects what it left behind.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

#include "fixtures/fixture_builder.h"

namespace fs = std::filesystem;

struct RunOptions {
    bool as_nobody = false;                        // drop root, so that permissions apply
    std::optional<unsigned long> file_size_limit;  // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
    bool read_only_cwd = false;                    // the output directory is made mode 0555
    bool test_hooks = false;                       // run the build with test seams instead
    std::vector<std::string> env;                  // NAME=VALUE added to the environment
    std::function<void(pid_t)> while_running;      // called with the process id once it runs
};

struct RunResult {
    int status = -1;                    // exit status, or 128 + signal
    std::string out, err;
    std::map<std::string, Bytes> files; // every file in the output directory, by name
    bool inputs_unchanged = true;       // every input file has the bytes it had before the run
};

Bytes read_bytes(const fs::path& path);
std::string read_text(const fs::path& path);

/// The expected standard output kept under tests/golden.
std::string golden(const std::string& name);

/// Compares `actual` with the golden file; HDFRAW_UPDATE_GOLDEN=1 rewrites the file instead (review its diff).
void expect_golden(const std::string& actual, const std::string& name);

/// The real files that come with the project's shared data, or an empty path when they are absent.
fs::path shared_data_dir();

/// Runs hdfraw (argv[0] "hdfraw") with `args` in `cwd`, which must exist.
RunResult run_hdfraw(const fs::path& cwd, const std::vector<std::string>& args, const RunOptions& options = {});

/// A fresh directory tree per test: `in/` for inputs, `out/` as the converter's current directory.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    fs::path input(const std::string& name) const { return root_ / "in" / name; }
    fs::path out_dir() const { return root_ / "out"; }

    /// Builds `contents` as in/<name> and converts it.
    RunResult convert(const std::string& name, const FileSpec& contents, WrittenValues* written = nullptr,
                      const RunOptions& options = {});
    RunResult convert_path(const fs::path& path, const RunOptions& options = {});

    fs::path root_;
};

/// An output file name as the converter forms it: blanks, slashes and backslashes become "_".
std::string underscored(std::string name);

/// The names of the files a run left, in order.
std::vector<std::string> file_names(const RunResult& r);
