// The run sequence and the command-line texts.
#pragma once

#include <cstdio>
#include <string>

/// Status after the usage lines or the help text (the process's -1).
constexpr int usage_status = 255;

/// Prints the two usage lines for `program`.
void print_usage(std::FILE* out, const char* program);

/// Prints the help text for `program`.
void print_help(std::FILE* out, const char* program);

#include "driver/watch.h"

/// How a conversion is run; the defaults are production's.
struct CommandOptions {
    bool watched = true;                    // in a child process watched for crashes and stalls
    int stall = stall_seconds;
    void (*before_read)(const std::string& file_name) = nullptr;   // a test seam
};

/// Runs the swath, grid and SDS phases on `input` and prints the closing message and the final
/// empty line. Returns the exit status: 0, or 1 when the file could not be opened, a field failed
/// or a fatal condition ended the run (its message printed).
int run_sequence(std::FILE* out, const std::string& input, const ProgressChannel& progress = {},
                 void (*before_read)(const std::string&) = nullptr);

/// The whole command line: usage, help or a conversion. Returns the exit status.
int run_command_line(std::FILE* out, int argc, char** argv, const CommandOptions& options = {});
