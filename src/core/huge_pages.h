// Large buffers in huge pages: on this kind of machine every first touch of a 4 KiB page costs a fault
// that takes longer than compressing the page.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// Gives `s` room for `n` bytes without changing its contents, the room over a few MiB asked for in
/// huge pages (the system's transparent huge pages, where it gives them to those that ask).
void reserve_huge(std::string& s, std::size_t n);

/// `s` resized to `n` bytes, its room from reserve_huge.
void resize_huge(std::string& s, std::size_t n);

/// Touches the whole pages of [data, data + bytes) in one call (where the system can), so that their first
/// writes take no fault each.
void populate_pages(void* data, std::size_t bytes);

/// Grows the heap by `bytes` with its pages touched at once, and leaves them free for the allocations to
/// come: small blocks then take no fault each. Holds while freed memory is not given back (the trim
/// threshold above `bytes`) and `bytes` is under the size from which blocks get mappings of their own.
void populate_heap(std::size_t bytes);

/// populate_heap for a process about to open file `input`: the libraries' open allocates a small block
/// for each object of the file, up to about as many bytes as the file has; at most 2 MiB. Nothing
/// when the file cannot be read.
void populate_heap_for(const std::string& input);

/// Gives `v` room for `n` elements, its pages touched at once (populate_pages); what it held is dropped
/// when it had less room, as its next assign would replace it.
template <typename T>
void reserve_populated(std::vector<T>& v, std::size_t n)
{
    if (v.capacity() >= n)
        return;
    std::vector<T> room;
    room.reserve(n);
    populate_pages(room.data(), n * sizeof(T));
    v.swap(room);
}
