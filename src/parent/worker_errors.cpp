#include "parent/worker_errors.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr std::size_t kept_error_bytes = 4096;

} // namespace

// Keeps the first bytes a worker writes to standard error; the rest is read and dropped.
void drain_errors(Watched& w)
{
    if (w.process.err < 0)
        return;
    char data[4096];
    for (;;) {
        const ssize_t n = ::read(w.process.err, data, sizeof data);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        const std::size_t room = kept_error_bytes - std::min(kept_error_bytes, w.err.size());
        w.err.append(data, std::min(room, static_cast<std::size_t>(n)));
    }
}
