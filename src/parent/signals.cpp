/*
 * Turns SIGINT, SIGTERM and SIGHUP into single bytes on a non-blocking pipe, so the run loop can
 * poll for them and read them back one at a time. It lets the process end by the same signal once
 * the run is wound up.
 */
#include "parent/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int signal_pipe_write = -1;   // the handler's only state: where it reports

extern "C" void on_signal(int signal)
{
    // errno is restored because the write in the handler may change it under the interrupted code.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // The write end is non-blocking, so with a full pipe the byte is dropped instead of the
    // handler blocking.
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe_write, &byte, 1);
    errno = saved;
}

} // namespace

int catch_signals()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    signal_pipe_write = fds[1];
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESTART;   // a write to a slow standard output goes on; poll still wakes up
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(s, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    return fds[0];
}

int caught_signal(int fd)
{
    unsigned char byte = 0;
    if (fd < 0 || ::read(fd, &byte, 1) != 1)
        return 0;
    return byte;
}

std::string signal_abbreviation(int signal)
{
    const char* abbreviation = ::sigabbrev_np(signal);
    return std::string("SIG") + (abbreviation ? abbreviation : "?");
}

void die_by(int signal)
{
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    // Reached only if raise returns. 128 plus the signal is the status shells report for death by
    // that signal: 130 for SIGINT.
    std::_Exit(128 + signal);
}
