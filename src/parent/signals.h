// The parent's terminating signals: caught into a pipe the run loop watches, then re-raised at the end.
#pragma once

#include <string>

/// Catches SIGINT, SIGTERM and SIGHUP into a pipe and ignores SIGPIPE (a closed standard output shows
/// as a failed write). Returns the pipe's read end, or -1.
int catch_signals();

/// The signal number waiting in the pipe, or 0.
int caught_signal(int fd);

/// "SIGINT"
std::string signal_abbreviation(int signal);

/// Restores the default action of `signal` and raises it, so that the caller sees the process end by it.
[[noreturn]] void die_by(int signal);
