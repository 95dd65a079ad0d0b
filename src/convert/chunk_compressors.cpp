/*
 * Runs numbered tasks in forked child processes, each reached through its own Unix socket pair,
 * and hands each result to `take` in this process as it comes back. The parent writes a task
 * number to a child; the child runs `work` and answers with a Header followed by the bytes. Each
 * child is kept at most two tasks ahead, while poll waits on every busy socket and on the supply's
 * fd, and the pipeline is refilled after each round. The Compressors pool closes the sockets and
 * reaps the children on every return, killing them unless all tasks came back.
 */
#include "convert/chunk_compressors.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/huge_pages.h"

namespace {

// Loops because send may write fewer bytes than asked; MSG_NOSIGNAL makes a closed peer a false
// return rather than SIGPIPE.
bool send_all(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// recv returning 0 means the peer closed, so that is a failure here; short reads just continue.
bool receive_all(int fd, void* data, std::size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A result's header on the wire: the task, its checksum, ok, the length of the bytes that follow.
struct Header {
    // Sent as raw bytes between processes of one program, so both ends share this layout.
    std::uint64_t task = 0;
    std::uint64_t length = 0;
    std::uint32_t adler = 0;
    std::uint32_t ok = 0;
};

// Runs in the child until its socket closes; _exit rather than return keeps the child from running
// the parent's destructors and exit handlers.
[[noreturn]] void serve(int fd, const std::function<CompressedPart(std::size_t)>& work)
{
    for (;;) {
        std::uint64_t task = 0;
        if (!receive_all(fd, &task, sizeof task))
            ::_exit(0);   // no more tasks, or the writer is gone
        const CompressedPart part = work(static_cast<std::size_t>(task));
        const Header header{task, part.bytes.size(), part.adler, part.ok ? 1u : 0u};
        if (!send_all(fd, &header, sizeof header) || !send_all(fd, part.bytes.data(), part.bytes.size()))
            ::_exit(1);
    }
}

// pid becomes -1 once death has reaped it, so the pool neither kills nor waits for it again.
struct Compressor {
    pid_t pid = -1;
    int fd = -1;
    int waiting = 0;   // tasks sent, not yet back
};

// Every compressor ends with the call: told to by the end of its tasks, killed when the call failed.
struct Compressors {
    std::vector<Compressor> all;
    bool done = false;
    // Closing each socket first lets a live child read end of input and exit 0; children are
    // killed only if the call did not finish.
    ~Compressors()
    {
        for (Compressor& c : all) {
            if (c.fd >= 0)
                ::close(c.fd);
            if (!done && c.pid > 0)
                ::kill(c.pid, SIGKILL);
        }
        for (Compressor& c : all)
            if (c.pid > 0)
                while (::waitpid(c.pid, nullptr, 0) < 0 && errno == EINTR) {
                }
    }
};

// Marks the child reaped, so the pool's destructor skips it.
std::string death(Compressor& c)
{
    // Killed first: one that sent nonsense still runs; one that died keeps its cause.
    ::kill(c.pid, SIGKILL);
    int status = 0;
    pid_t got = -1;
    while ((got = ::waitpid(c.pid, &status, 0)) < 0 && errno == EINTR) {
    }
    c.pid = -1;
    if (got > 0 && WIFSIGNALED(status))
        return std::string("a chunk compressor died of ") + ::strsignal(WTERMSIG(status)) + " (signal " +
               std::to_string(WTERMSIG(status)) + ")";
    // For example, a child whose reply could not be sent exits 1 and reads "ended with status 1";
    // -1 when waitpid itself failed.
    return "a chunk compressor ended with status " + std::to_string(got > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

} // namespace

std::string run_compressors(int processes, std::size_t tasks, const std::function<CompressedPart(std::size_t)>& work,
                            const std::function<std::string(std::size_t, CompressedPart&)>& take)
{
    std::size_t next = 0;
    TaskSupply all;
    // With tasks = 3 this hands out 0, 1, 2 and then -1; with no fd, nothing further is awaited.
    all.next = [&next, tasks] { return next < tasks ? static_cast<long>(next++) : -1L; };
    return run_compressors(processes, tasks, all, work, take);
}

std::string run_compressors(int processes, std::size_t tasks, TaskSupply& supply,
                            const std::function<CompressedPart(std::size_t)>& work,
                            const std::function<std::string(std::size_t, CompressedPart&)>& take)
{
    if (tasks == 0)
        return {};
    Compressors pool;
    // processes = 8 with 3 tasks starts 3 children; processes = 0 still starts 1.
    const std::size_t count = std::min<std::size_t>(tasks, static_cast<std::size_t>(std::max(1, processes)));
    const pid_t writer = ::getpid();
    for (std::size_t i = 0; i < count; ++i) {
        int pair[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            return std::string("no socket for a chunk compressor: ") + std::strerror(errno);
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(pair[0]);
            ::close(pair[1]);
            return std::string("no chunk compressor could be started: ") + std::strerror(errno);
        }
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != writer)
                ::_exit(1);
            // Only its own socket: the others must see their end when the writer closes theirs.
            for (const Compressor& c : pool.all)
                ::close(c.fd);
            ::close(pair[0]);
            if (supply.fd >= 0)
                ::close(supply.fd);
            serve(pair[1], work);
        }
        ::close(pair[1]);
        pool.all.push_back(Compressor{pid, pair[0], 0});
    }
    std::size_t back = 0;
    bool exhausted = false;   // no task is ready until the supply says more
    // Returns true with `exhausted` set when the supply has nothing ready now; returns false only
    // when the write fails.
    const auto send = [&](Compressor& c) {
        const long task = supply.next();
        if (task < 0) {
            exhausted = true;
            return true;
        }
        const std::uint64_t number = static_cast<std::uint64_t>(task);
        if (!send_all(c.fd, &number, sizeof number))
            return false;
        ++c.waiting;
        return true;
    };
    // One task each first, then a second, so that none waits for its next while the writer stores the last.
    const auto feed = [&]() -> Compressor* {
        // Reset on each feed, so a supply that has since made tasks ready is asked again. With 2
        // children and 5 tasks, depth 1 sends 0 and 1, depth 2 sends 2 and 3, and 4 waits for a
        // result.
        exhausted = false;
        for (int depth = 1; depth <= 2; ++depth)
            for (Compressor& c : pool.all)
                if (!exhausted && c.pid > 0 && c.waiting < depth && !send(c))
                    return &c;
        return nullptr;
    };
    if (Compressor* failed = feed())
        return death(*failed);
    std::vector<pollfd> fds(pool.all.size() + 1);
    while (back < tasks) {
        bool busy = false;
        for (std::size_t i = 0; i < pool.all.size(); ++i) {
            // An fd of -1 makes poll ignore an idle child.
            fds[i] = pollfd{pool.all[i].waiting > 0 ? pool.all[i].fd : -1, POLLIN, 0};
            busy = busy || pool.all[i].waiting > 0;
        }
        fds.back() = pollfd{supply.fd, POLLIN, 0};
        // Nothing is outstanding and there is no fd to wait on, so poll would block forever.
        if (!busy && supply.fd < 0)
            return "no chunk is ready to be compressed";
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return std::string("waiting for the chunk compressors: ") + std::strerror(errno);
        }
        for (std::size_t i = 0; i < pool.all.size(); ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Compressor& c = pool.all[i];
            Header header;
            CompressedPart part;
            // A task number out of range is treated as a broken child before `take` could use it.
            if (!receive_all(c.fd, &header, sizeof header) || header.task >= tasks)
                return death(c);
            resize_huge(part.bytes, static_cast<std::size_t>(header.length));
            if (!receive_all(c.fd, &part.bytes[0], part.bytes.size()))
                return death(c);
            part.ok = header.ok != 0;
            part.adler = header.adler;
            --c.waiting;
            ++back;
            // A failed part carries its reason as its bytes.
            if (!part.ok)
                return part.bytes;
            if (std::string why = take(static_cast<std::size_t>(header.task), part); !why.empty())
                return why;
        }
        // Checked after the results so that `arrived` can make new tasks ready before feed runs.
        if (supply.fd >= 0 && (fds.back().revents & (POLLIN | POLLHUP | POLLERR)))
            if (std::string why = supply.arrived(); !why.empty())
                return why;
        if (Compressor* failed = feed())
            return death(*failed);
    }
    // Set only here: every early return leaves the children to be killed.
    pool.done = true;
    return {};
}
