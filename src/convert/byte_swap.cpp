/*
 * Puts arrays of big-endian values into native byte order in place. big_endian_to_native picks a
 * loop by element size. Each loop comes from one template that copies a word out, reverses its
 * bytes with a compiler builtin and copies it back. On x86-64 each loop is also built for AVX2,
 * and the variant is chosen when the program loads.
 */
#include "convert/byte_swap.h"

#include <cstdint>
#include <cstring>

namespace {

// The compiler turns each loop into byte shuffles of whole vectors (GCC when its cost model may weigh
// them: see CMakeLists.txt); the clones pick the widest unit.
#if defined __x86_64__ && !defined __SANITIZE_ADDRESS__
#define HDFRAW_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define HDFRAW_VECTOR_CLONES
#endif

// memcpy in and out, rather than a cast, lets `data` have any alignment and avoids aliasing a char
// buffer as wider integers.
template <typename Word, Word (*Swap)(Word)>
inline void swap_words(unsigned char* data, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        Word w;
        std::memcpy(&w, data + i * sizeof(Word), sizeof(Word));
        w = Swap(w);
        std::memcpy(data + i * sizeof(Word), &w, sizeof(Word));
    }
}

std::uint16_t swap16(std::uint16_t w) { return __builtin_bswap16(w); }
std::uint32_t swap32(std::uint32_t w) { return __builtin_bswap32(w); }
std::uint64_t swap64(std::uint64_t w) { return __builtin_bswap64(w); }

HDFRAW_VECTOR_CLONES void swap2(unsigned char* data, std::size_t count) { swap_words<std::uint16_t, swap16>(data, count); }
HDFRAW_VECTOR_CLONES void swap4(unsigned char* data, std::size_t count) { swap_words<std::uint32_t, swap32>(data, count); }
HDFRAW_VECTOR_CLONES void swap8(unsigned char* data, std::size_t count) { swap_words<std::uint64_t, swap64>(data, count); }

} // namespace

void big_endian_to_native(unsigned char* data, std::size_t count, std::size_t size)
{
    // Decided at compile time, so on a big-endian build the function does nothing.
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
        return;
    switch (size) {
    case 2: swap2(data, count); break;
    case 4: swap4(data, count); break;
    case 8: swap8(data, count); break;
    // One-byte values, and any size other than 2, 4 or 8, are left untouched.
    default: break;
    }
}
