#include "core/own_errors.h"

#include <unistd.h>

#include <cerrno>

void discard_own_errors()
{
    char data[4096];
    for (;;) {
        const ssize_t n = ::read(own_errors_fd, data, sizeof data);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < static_cast<ssize_t>(sizeof data))
            return;   // empty (EAGAIN), or no such descriptor (EBADF): nothing to drop
    }
}
