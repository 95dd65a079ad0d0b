// hdfraw with test seams switched on by environment variables, for the tests of the watching parent.
// Each names an output file; the converting worker misbehaves on its reads:
//   HDFRAW_TEST_CRASH_IN=FILE  the second read dies of SIGSEGV
//   HDFRAW_TEST_HANG_IN=FILE   the first read never returns, using no processor time
//   HDFRAW_TEST_SPIN_IN=FILE   the first read never returns, spinning on the processor
//   HDFRAW_TEST_ABORT_IN=FILE  the first read writes a C-library-like last word to standard error and aborts
//   HDFRAW_TEST_TTY_IN=FILE    the first read writes to /dev/tty (if it can) and aborts
//   HDFRAW_TEST_SLOW_IN=FILE   every read takes 20 ms (or HDFRAW_TEST_SLOW_MS) longer: a large field
//                              that can be interrupted
//   HDFRAW_TEST_GARBLE_IN=FILE the first read sends the parent a record no worker sends, then waits
//   HDFRAW_TEST_READ_LOG=PATH  every read appends "PID FILE" to PATH (which worker read what)
// and the parent's limits:
//   HDFRAW_TEST_STALL_SECONDS, HDFRAW_TEST_SPIN_SECONDS, HDFRAW_TEST_SPLIT_BYTES (files from this size
//   on are cut into parts for several workers), HDFRAW_TEST_PAIR_SPLIT_PIXELS (geolocation pairs from
//   this many pixels on are cut into rows)
// and the read path:
//   HDFRAW_TEST_EOS_CALLS_ONLY  swath and grid fields inquired and read only through the swath and grid
//                               calls, never through their data sets
//   HDFRAW_TEST_LIBRARY_INFLATE  DEFLATE data sets inflated by the library, never by hdfraw itself
// and the netCDF file:
//   HDFRAW_TEST_NETCDF_AFTER_RUN  written only once every file is converted, never while they are
// The production binary has none of this.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/run.h"

namespace {

bool is(const char* variable, const std::string& file)
{
    const char* value = std::getenv(variable);
    return value && file == value;
}

void say(int fd, const char* text) { [[maybe_unused]] const ssize_t n = ::write(fd, text, std::strlen(text)); }

void before_read(const std::string& file)
{
    if (const char* log = std::getenv("HDFRAW_TEST_READ_LOG")) {
        const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            say(fd, (std::to_string(::getpid()) + " " + file + "\n").c_str());
            ::close(fd);
        }
    }
    static int reads_of_crash_file = 0;
    if (is("HDFRAW_TEST_CRASH_IN", file) && ++reads_of_crash_file == 2)
        std::raise(SIGSEGV);
    if (is("HDFRAW_TEST_HANG_IN", file))
        for (;;)
            ::pause();
    if (is("HDFRAW_TEST_SPIN_IN", file))
        for (volatile unsigned long n = 0;; n = n + 1) {
        }
    if (is("HDFRAW_TEST_ABORT_IN", file)) {
        say(2, "free(): double free detected in tcache 2\n");
        std::abort();
    }
    if (is("HDFRAW_TEST_TTY_IN", file)) {
        const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY);
        if (tty >= 0)
            say(tty, "*** stack smashing detected ***: terminated\n");
        say(2, "*** stack smashing detected ***: terminated\n");
        std::abort();
    }
    if (is("HDFRAW_TEST_GARBLE_IN", file)) {
        say(4, "\xff\xff\xff\xffR");   // descriptor 4 carries a converter's records
        for (;;)
            ::pause();
    }
    if (is("HDFRAW_TEST_SLOW_IN", file)) {
        const char* ms = std::getenv("HDFRAW_TEST_SLOW_MS");
        ::usleep(static_cast<useconds_t>((ms ? std::atoi(ms) : 20) * 1000));
    }
}

} // namespace

int main(int argc, char** argv)
{
    Limits limits;
    limits.before_read = before_read;
    if (const char* stall = std::getenv("HDFRAW_TEST_STALL_SECONDS"))
        limits.stall = std::atoi(stall);
    if (const char* spin = std::getenv("HDFRAW_TEST_SPIN_SECONDS"))
        limits.spin = std::atoi(spin);
    limits.eos_calls_only = std::getenv("HDFRAW_TEST_EOS_CALLS_ONLY") != nullptr;
    limits.library_inflate = std::getenv("HDFRAW_TEST_LIBRARY_INFLATE") != nullptr;
    limits.netcdf_after_run = std::getenv("HDFRAW_TEST_NETCDF_AFTER_RUN") != nullptr;
    if (const char* split = std::getenv("HDFRAW_TEST_SPLIT_BYTES"))
        limits.split_bytes = std::strtoull(split, nullptr, 10);
    if (const char* pixels = std::getenv("HDFRAW_TEST_PAIR_SPLIT_PIXELS"))
        limits.pair_split_pixels = std::strtoull(pixels, nullptr, 10);
    const int status = run_command_line(stdout, argc, argv, limits);
    std::fflush(stdout);
    return status;
}
