/*
 * Loops over write or pwrite until every byte is out, retrying on EINTR and advancing the explicit
 * offset past each partial write.
 */
#include "core/write_all.h"

#include <unistd.h>

#include <cerrno>

bool write_all(int fd, const void* data, std::size_t size, std::int64_t offset)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = offset < 0 ? ::write(fd, p, size) : ::pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as failure, so the loop cannot spin without progress.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        if (offset >= 0)
            offset += n;
    }
    return true;
}
