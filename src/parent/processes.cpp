#include "parent/processes.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/own_errors.h"

namespace {

void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Sets up a child so that nothing of it reaches the user and it never outlives the parent. With
// `err_read`, the read end of its standard error's pipe, it can read back what it wrote (own_errors_fd).
[[noreturn]] void run_child(pid_t parent, int in, int out, int err, int err_read, const std::function<int(int, int)>& body)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(1);   // the parent died before the line above took effect
    ::setsid();       // no controlling terminal: the C library cannot write to /dev/tty
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        ::signal(s, SIG_DFL);
    const int null = ::open("/dev/null", O_RDWR);
    // Move the pipes above the standard descriptors before they are replaced.
    const int in_fd = in >= 0 ? ::fcntl(in, F_DUPFD, 10) : -1;
    const int out_fd = ::fcntl(out, F_DUPFD, 10);
    if (null < 0 || out_fd < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(err, 2) < 0)
        ::_exit(1);
    const int body_in = in_fd >= 0 ? 3 : -1;
    if ((in_fd >= 0 && ::dup2(in_fd, 3) < 0) || ::dup2(out_fd, 4) < 0)
        ::_exit(1);
    if (err_read >= 0) {
        if (::dup2(err_read, own_errors_fd) < 0)
            ::_exit(1);
        // Nothing reads the pipe while the worker is on a file: what does not fit is dropped, as the
        // parent keeps only the first bytes anyway, rather than the worker waiting for ever.
        ::fcntl(2, F_SETFL, ::fcntl(2, F_GETFL) | O_NONBLOCK);
        ::fcntl(own_errors_fd, F_SETFL, ::fcntl(own_errors_fd, F_GETFL) | O_NONBLOCK);
    }
    ::close_range(err_read >= 0 ? own_errors_fd + 1 : 5, ~0U, 0);
    ::setenv("LIBC_FATAL_STDERR_", "1", 1);
    // Buffers freed stay mapped, so that the next field's reuse the same pages: mapping a page anew
    // (its fault, and on virtual machines the host's too) costs far more than filling it. Up to the
    // process's memory aim; larger ones are still mapped and unmapped on their own.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    ::_exit(body(body_in, 4));
}

} // namespace

WorkerProcess start_worker(const std::function<int(int, int)>& body, bool with_input)
{
    int request[2] = {-1, -1}, records[2] = {-1, -1}, err[2] = {-1, -1};
    const auto close_all = [&] {
        for (int* p : {request, records, err})
            close_fd(p[0]), close_fd(p[1]);
    };
    if ((with_input && ::pipe2(request, O_CLOEXEC) != 0) || ::pipe2(records, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        close_all();
        return {};
    }
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        close_all();
        return {};
    }
    if (pid == 0)
        run_child(parent, request[0], records[1], err[1], with_input ? err[0] : -1, body);
    close_fd(request[0]);
    close_fd(records[1]);
    close_fd(err[1]);
    ::fcntl(err[0], F_SETFL, O_NONBLOCK);
    if (with_input)
        ::fcntl(request[1], F_SETFL, O_NONBLOCK);   // see send_requests
    return WorkerProcess{pid, request[1], records[0], err[0]};
}

void close_pipes(WorkerProcess& worker)
{
    close_fd(worker.to);
    close_fd(worker.from);
    close_fd(worker.err);
}

int reap_worker(WorkerProcess& worker)
{
    int status = 0;
    if (worker.pid > 0)
        while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
    worker.pid = -1;
    return status;
}

void send_kill(const WorkerProcess& worker)
{
    if (worker.pid > 0)
        ::kill(worker.pid, SIGKILL);
}

int kill_worker(WorkerProcess& worker)
{
    if (worker.pid > 0)
        ::kill(worker.pid, SIGKILL);
    return reap_worker(worker);
}

double processor_seconds(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    char line[1024];
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!got)
        return -1;
    // The command name may hold blanks and parentheses: the fields start after the last ')'.
    const char* p = std::strrchr(line, ')');
    if (!p)
        return -1;
    unsigned long utime = 0, stime = 0;
    // Fields 3.. : state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string death_description(int wait_status)
{
    if (WIFSIGNALED(wait_status)) {
        const int signal = WTERMSIG(wait_status);
        const char* name = ::sigdescr_np(signal);
        return std::string("the process died of ") + (name ? name : "unknown signal") + " (signal " +
               std::to_string(signal) + ")";
    }
    return "the process ended with status " + std::to_string(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1);
}
