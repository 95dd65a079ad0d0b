// Writing a whole buffer to a descriptor, across short writes and interrupted calls.
#pragma once

#include <cstddef>
#include <cstdint>

/// Writes all `size` bytes, at `offset` (pwrite) or, when it is negative, at the current position;
/// false on an error (a closed pipe, a full disk, a file-size limit).
bool write_all(int fd, const void* data, std::size_t size, std::int64_t offset = -1);
