#include "driver/watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void append_text(std::string& record, const std::string& text)
{
    const std::uint32_t length = static_cast<std::uint32_t>(text.size());
    record.append(reinterpret_cast<const char*>(&length), sizeof length);
    record += text;
}

// Reassembles the child's records from the bytes of the pipe.
struct ProgressReader {
    std::string pending;
    std::string file, field;   // the field being written, if any

    void feed(const char* data, std::size_t size)
    {
        pending.append(data, size);
        for (;;) {
            if (pending.empty())
                return;
            const char kind = pending[0];
            if (kind != static_cast<char>(Progress::field)) {
                if (kind == static_cast<char>(Progress::done))
                    file.clear(), field.clear();
                pending.erase(0, 1);
                continue;
            }
            std::size_t at = 1;
            std::string texts[2];
            for (std::string& text : texts) {
                std::uint32_t length = 0;
                if (pending.size() < at + sizeof length)
                    return;
                std::memcpy(&length, pending.data() + at, sizeof length);
                at += sizeof length;
                if (pending.size() < at + length)
                    return;
                text.assign(pending, at, length);
                at += length;
            }
            file = texts[0];
            field = texts[1];
            pending.erase(0, at);
        }
    }
};

const char* signal_name(int signal)
{
    const char* name = ::sigdescr_np(signal);
    return name ? name : "unknown signal";
}

int stop(std::FILE* out, const std::string& input, const ProgressReader& progress, const std::string& why)
{
    if (!progress.file.empty())
        std::remove(progress.file.c_str());   // its bytes are not the field's values
    std::fprintf(out, "Conversion of %s stopped: %s", input.c_str(), why.c_str());
    if (!progress.field.empty())
        std::fprintf(out, " while reading field %s", progress.field.c_str());
    std::fputs(".\n", out);
    std::fflush(out);
    return 1;
}

} // namespace

void send_progress(const ProgressChannel& channel, Progress what, const std::string& file, const std::string& field)
{
    if (channel.fd < 0)
        return;
    std::string record(1, static_cast<char>(what));
    if (what == Progress::field) {
        append_text(record, file);
        append_text(record, field);
    }
    write_all(channel.fd, record.data(), record.size());
}

int run_watched(std::FILE* out, const std::string& input, int stall, int (*convert)(const ProgressChannel&, void*),
                void* context)
{
    int fds[2];
    std::fflush(out);
    if (::pipe(fds) != 0)
        return convert(ProgressChannel{}, context);   // unwatched is still a conversion
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return convert(ProgressChannel{}, context);
    }
    if (child == 0) {
        ::close(fds[0]);
        const int status = convert(ProgressChannel{fds[1]}, context);
        std::fflush(out);
        ::_exit(status);
    }
    ::close(fds[1]);

    ProgressReader progress;
    auto last = std::chrono::steady_clock::now();
    bool stalled = false;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, 1000);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0) {
            char data[4096];
            const ssize_t n = ::read(fds[0], data, sizeof data);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;   // the child ended (or closed its end)
            progress.feed(data, static_cast<std::size_t>(n));
            last = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - last >= std::chrono::seconds(stall)) {
            stalled = true;
            ::kill(child, SIGKILL);
            break;
        }
    }
    ::close(fds[0]);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (stalled)
        return stop(out, input, progress, "no progress for " + std::to_string(stall) + " seconds");
    if (WIFSIGNALED(status))
        return stop(out, input, progress,
                    std::string("the process died of ") + signal_name(WTERMSIG(status)) + " (signal " +
                        std::to_string(WTERMSIG(status)) + ")");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
