// The conversion runs in a child process so that a crash or a hang inside the HDF libraries, which no
// check of hdfraw's own can prevent, still ends with a clear message, no half-written file and status 1.
#pragma once

#include <cstdio>
#include <string>

/// Seconds without any library call returning after which the conversion is stopped.
constexpr int stall_seconds = 300;

/// What the child tells its parent through the progress channel.
enum class Progress : char {
    field = 'F',   // an output file is about to be created for a field: file name, field name
    done = 'D',    // the current field's file is complete (or removed)
    alive = 'A',   // a library call returned
};

/// The child's end of the channel; -1 when the conversion is not watched.
struct ProgressChannel {
    int fd = -1;
};

/// Sends one record; a failure to send is ignored (the watch then knows less, the output stays right).
void send_progress(const ProgressChannel& channel, Progress what, const std::string& file = {},
                   const std::string& field = {});

/// Runs `convert(channel)` in a child process and waits for it, printing to `out` only when the
/// child dies by a signal or stalls for `stall` seconds. Returns the child's exit status, or 1.
int run_watched(std::FILE* out, const std::string& input, int stall, int (*convert)(const ProgressChannel&, void*),
                void* context);
