/*
 * Reserves large string buffers with the advice to back them with transparent huge pages. Where
 * the headers define MADV_POPULATE_WRITE, it also pre-faults memory in one call. populate_heap
 * touches a malloc'd block and frees it, so later small allocations land on pages already faulted.
 * populate_heap_for sizes that block from the input file's size.
 */
#include "core/huge_pages.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// 2 MiB; the alignment masks below need it to be a power of two.
constexpr std::size_t huge_page = std::size_t{2} << 20;

} // namespace

void reserve_huge(std::string& s, std::size_t n)
{
    if (s.capacity() >= n)
        return;
    s.reserve(n);
    // Under 4 MiB the advice is skipped.
    if (n < 2 * huge_page)
        return;
    // The whole huge pages inside the new room, not yet touched: the advice holds when they are.
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(s.data());
    // Example: data at 0x1234000 with 6 MiB of room gives first 0x1400000 and last 0x1800000, so
    // two whole huge pages are advised.
    const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t last = (begin + s.capacity()) & ~(huge_page - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void resize_huge(std::string& s, std::size_t n)
{
    reserve_huge(s, n);
    s.resize(n);
}

void populate_pages(void* data, std::size_t bytes)
{
    constexpr std::uintptr_t page = 4096;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + bytes) & ~(page - 1);
#ifdef MADV_POPULATE_WRITE
    // An older kernel refuses the advice: the pages then fault one by one as before.
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)first, (void)last;
#endif
}

void populate_heap(std::size_t bytes)
{
    // A failed malloc leaves the heap as it was.
    void* room = std::malloc(bytes);
    if (!room)
        return;
    populate_pages(room, bytes);
    std::free(room);
}

void populate_heap_for(const std::string& input)
{
    struct stat st;
    if (::stat(input.c_str(), &st) != 0 || st.st_size <= 0)
        return;
    populate_heap(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), std::size_t{2} << 20));
}
