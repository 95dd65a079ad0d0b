/*
 * Runs the built hdfraw binary for the CLI tests: it forks, sets up the child and execs the binary
 * in a per-test output directory. Standard output and error are captured in files beside that
 * directory. After the run it collects every file left there and checks whether any input file
 * changed. CliTest::SetUp makes a fresh temporary tree that TearDown removes. convert builds an
 * input with the fixture builder and passes it to convert_path, which adds -j when HDFRAW_CLI_JOBS
 * is set. The golden helpers read expected reports from HDFRAW_GOLDEN_DIR, or rewrite them when
 * HDFRAW_UPDATE_GOLDEN is 1.
 */
#include "cli/harness.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

// Reads the whole file. A path that cannot be opened gives an empty Bytes, because the stream
// yields no characters.
Bytes read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text(const fs::path& path)
{
    const Bytes b = read_bytes(path);
    return std::string(b.begin(), b.end());
}

std::string golden(const std::string& name)
{
    const fs::path path = fs::path(HDFRAW_GOLDEN_DIR) / name;
    // A missing golden file fails the test but still returns empty text, so the comparison after
    // it shows the full actual output.
    EXPECT_TRUE(fs::exists(path)) << path;
    return read_text(path);
}

void expect_golden(const std::string& actual, const std::string& name)
{
    const char* update = std::getenv("HDFRAW_UPDATE_GOLDEN");
    // Only the exact value "1" rewrites. In that mode nothing is compared, so the test passes.
    if (update && std::string(update) == "1") {
        std::ofstream(fs::path(HDFRAW_GOLDEN_DIR) / name, std::ios::binary) << actual;
        return;
    }
    EXPECT_EQ(actual, golden(name)) << "golden file " << name;
}

fs::path shared_data_dir()
{
    const fs::path dir = HDFRAW_DATA_DIR;
    // canonical gives an absolute path with links resolved. An empty path tells callers the shared
    // data is not there.
    return fs::is_directory(dir) ? fs::canonical(dir) : fs::path();
}

namespace {

// The uid and gid the child switches to when as_nobody is set.
constexpr uid_t nobody = 65534;

// Runs only in the forked child. Each setup step that fails exits with its own code, 121 to 125,
// so run_hdfraw's status shows which step failed instead of running a half-prepared binary. _Exit
// skips the atexit handlers and stream flushing inherited from the test process.
[[noreturn]] void exec_child(const fs::path& cwd, const std::vector<std::string>& args, const RunOptions& options,
                             const fs::path& out_file, const fs::path& err_file)
{
    const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard input reads /dev/null, so the binary never waits for input.
    const int null = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || null < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::dup2(null, 0) < 0)
        std::_Exit(121);
    if (::chdir(cwd.c_str()) != 0)
        std::_Exit(122);
    if (options.file_size_limit) {
        // SIGXFSZ is ignored so that a write beyond the limit fails with an error instead of
        // killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{*options.file_size_limit, *options.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            std::_Exit(123);
    }
    // setgid runs first, because once the uid is dropped the process may no longer change its
    // group.
    if (options.as_nobody && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
        std::_Exit(124);
    std::vector<char*> argv;
    // argv[0] is fixed, so messages prefixed with the program name do not depend on where the
    // binary lies.
    static char program[] = "hdfraw";
    argv.push_back(program);
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // putenv keeps the given pointer. The strings belong to options, which lives in this process
    // until execv replaces it.
    for (const std::string& variable : options.env)
        ::putenv(const_cast<char*>(variable.c_str()));
    ::execv(options.test_hooks ? HDFRAW_HOOKS_BINARY : HDFRAW_BINARY, argv.data());
    // Reached only when execv returns, that is, when it failed.
    std::_Exit(125);
}

} // namespace

RunResult run_hdfraw(const fs::path& cwd, const std::vector<std::string>& args, const RunOptions& options)
{
    // Each argument that names an existing regular file is snapshotted so inputs_unchanged can be
    // computed. Paths resolve against the test process's directory, not cwd, so inputs are passed
    // as absolute paths.
    std::map<std::string, Bytes> inputs_before;
    for (const std::string& a : args)
        if (fs::is_regular_file(a))
            inputs_before[a] = read_bytes(a);

    // The capture files live beside cwd rather than inside it, so they never show up in r.files.
    const fs::path capture = cwd.parent_path() / "capture";
    fs::create_directories(capture);
    // read_only_cwd sets mode 0555. as_nobody alone opens the directory to everyone, so the
    // dropped user can write there.
    if (options.read_only_cwd)
        fs::permissions(cwd, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    else if (options.as_nobody)
        fs::permissions(cwd, fs::perms::all);

    const pid_t pid = ::fork();
    if (pid == 0)
        exec_child(cwd, args, options, capture / "stdout", capture / "stderr");
    // Called after fork and before the wait, so the test can act on the live process.
    if (options.while_running)
        options.while_running(pid);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);

    RunResult r;
    // A signal death reports 128 plus the signal number, the way shells do: SIGKILL (9) gives 137.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = read_text(capture / "stdout");
    r.err = read_text(capture / "stderr");
    // Directories are listed with empty contents, so their names still count in r.files.
    for (const auto& entry : fs::directory_iterator(cwd))
        r.files[entry.path().filename().string()] = entry.is_directory() ? Bytes{} : read_bytes(entry.path());
    for (const auto& [path, bytes] : inputs_before)
        if (read_bytes(path) != bytes)
            r.inputs_unchanged = false;
    // Owner access is restored so TearDown can remove the tree after a read-only run.
    fs::permissions(cwd, fs::perms::owner_all);
    return r;
}

void CliTest::SetUp()
{
    // mkdtemp rewrites the XXXXXX in place, hence the mutable string.
    std::string pattern = (fs::temp_directory_path() / "hdfraw-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "in");
    fs::create_directories(root_ / "out");
    // Another user must be able to reach the tree when a test drops root.
    fs::permissions(root_, fs::perms::all);
    fs::permissions(root_ / "in", fs::perms::all);
}

void CliTest::TearDown()
{
    // Errors are ignored, so a tree that cannot be removed does not fail an otherwise passing
    // test.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

RunResult CliTest::convert(const std::string& name, const FileSpec& contents, WrittenValues* written,
                           const RunOptions& options)
{
    // The input is built even when written is null, because the run needs the file to exist.
    WrittenValues values = build_file(input(name).string(), contents);
    if (written)
        *written = std::move(values);
    return convert_path(input(name), options);
}

RunResult CliTest::convert_path(const fs::path& path, const RunOptions& options)
{
    // The suite runs a second time with several converting workers, which must change nothing.
    const char* jobs = std::getenv("HDFRAW_CLI_JOBS");
    // A set but empty HDFRAW_CLI_JOBS counts as unset.
    if (jobs && *jobs)
        return run_hdfraw(out_dir(), {"-j", jobs, path.string()}, options);
    return run_hdfraw(out_dir(), {path.string()}, options);
}

std::vector<std::string> file_names(const RunResult& r)
{
    // r.files is a std::map, so the names come out sorted by byte value, which is the order the
    // tests' expected lists use.
    std::vector<std::string> names;
    for (const auto& [name, bytes] : r.files)
        names.push_back(name);
    return names;
}

std::string underscored(std::string name)
{
    // For example, "Swath 1/Latitude" becomes "Swath_1_Latitude".
    for (char& c : name)
        if (c == ' ' || c == '/' || c == '\\')
            c = '_';
    return name;
}
