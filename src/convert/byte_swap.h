// Turning values stored big-endian into this machine's order, many at a time.
#pragma once

#include <cstddef>

/// Reverses the bytes of each of the `count` values of `size` bytes (1, 2, 4 or 8) at `data`, in the
/// widest vector unit the processor has; nothing on a big-endian machine or for single bytes.
void big_endian_to_native(unsigned char* data, std::size_t count, std::size_t size);
