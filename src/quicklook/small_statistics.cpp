/*
 * Counts the fill and valid values in a run of one- or two-byte integers and gives the exact sum,
 * lowest and highest of the valid ones. small_statistics moves the range, fill and missing value
 * into signed 16-bit form and cuts the run into pieces of at most 16384 values. Each piece goes to
 * piece, or to its AVX2 copy when the processor has AVX2, and the results are merged into 64-bit
 * totals. piece works only on flipped 16-bit values and undoes the flip on its results, so callers
 * get values in their own type's range.
 */
#include "quicklook/small_statistics.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// Every value is compared in 16-bit lanes (unsigned ones with their top bit flipped, which keeps their
// order), with masks instead of branches, in pieces whose counts fit 16 bits.
template <typename T, bool Missing>
inline __attribute__((always_inline)) SmallStatistics piece(const unsigned char* data, std::size_t n, std::int16_t low,
                                                            std::int16_t high, std::int16_t fill_mask, std::int16_t fill,
                                                            std::int16_t missing_mask, std::int16_t missing)
{
    // Only std::uint16_t needs the flip, because the other types already fit int16; XOR with
    // 0x8000 maps 0..65535 onto -32768..32767 and keeps the order, so 40000 reads as -25536 and
    // becomes 7232, which is 40000 - 32768.
    constexpr std::int16_t flip = std::is_same_v<T, std::uint16_t> ? static_cast<std::int16_t>(-32768) : 0;
    std::int16_t lowest = 32767, highest = -32768, fills = 0, valid = 0;
    std::int32_t sum = 0;
    for (std::size_t k = 0; k < n; ++k) {
        T raw;
        std::memcpy(&raw, data + k * sizeof(T), sizeof(T));
        const std::int16_t x = static_cast<std::int16_t>(static_cast<std::int16_t>(raw) ^ flip);
        // Each comparison becomes 0 or -1 (all bits set), so and-ing it with a mask of -1 or 0
        // turns the fill test on or off without a branch.
        std::int16_t is_fill = static_cast<std::int16_t>(-static_cast<std::int16_t>(x == fill) & fill_mask);
        if constexpr (Missing)   // most fields have no missing value: their loop spends nothing on it
            is_fill = static_cast<std::int16_t>(is_fill | (-static_cast<std::int16_t>(x == missing) & missing_mask));
        const std::int16_t ok = static_cast<std::int16_t>(-static_cast<std::int16_t>(x >= low) &
                                                          -static_cast<std::int16_t>(x <= high) & ~is_fill);
        fills = static_cast<std::int16_t>(fills - is_fill);
        valid = static_cast<std::int16_t>(valid - ok);
        sum += static_cast<std::int16_t>(x & ok);
        // A value that is not ok is replaced by 32767 for min and -32768 for max, so it cannot
        // move the extremes; with no valid value the extremes keep those starting values.
        lowest = std::min<std::int16_t>(lowest, static_cast<std::int16_t>((x & ok) | (32767 & ~ok)));
        highest = std::max<std::int16_t>(highest, static_cast<std::int16_t>((x & ok) | (-32768 & ~ok)));
    }
    SmallStatistics s;
    s.fills = static_cast<std::uint16_t>(fills);
    s.valid = static_cast<std::uint16_t>(valid);
    // Undoing the flip adds 32768 to each valid value, so the sum gains 32768 times the valid
    // count: the valid values 0 and 65535 flip to -32768 and 32767, and -1 + 2 * 32768 = 65535.
    const std::int32_t unflip = flip != 0 ? 32768 : 0;
    s.lowest = lowest + unflip;
    s.highest = highest + unflip;
    s.sum = sum + std::int64_t{unflip} * static_cast<std::int64_t>(s.valid);
    return s;
}

// The same loop compiled for the processor's wider vectors, where it has them.
template <typename T, bool Missing>
__attribute__((target("avx2"))) SmallStatistics piece_avx2(const unsigned char* data, std::size_t n, std::int16_t low,
                                                           std::int16_t high, std::int16_t fill_mask, std::int16_t fill,
                                                           std::int16_t missing_mask, std::int16_t missing)
{
    return piece<T, Missing>(data, n, low, high, fill_mask, fill, missing_mask, missing);
}

} // namespace

template <typename T>
SmallStatistics small_statistics(const unsigned char* data, std::size_t n, std::int32_t low, std::int32_t high,
                                 NoData fill, NoData missing)
{
    static_assert(sizeof(T) <= 2 && std::is_integral_v<T>);
    const std::int32_t unflip = std::is_same_v<T, std::uint16_t> ? 32768 : 0;
    // When low > high, lo = 1 and hi = 0, so no value passes both range tests and nothing is
    // counted as valid.
    std::int16_t lo = 1, hi = 0;   // no value is in an empty range
    if (low <= high)
        lo = static_cast<std::int16_t>(low - unflip), hi = static_cast<std::int16_t>(high - unflip);
    const std::int16_t fill_mask = fill.present ? -1 : 0, missing_mask = missing.present ? -1 : 0;
    const std::int16_t f = fill.present ? static_cast<std::int16_t>(fill.value - unflip) : 0;
    const std::int16_t m = missing.present ? static_cast<std::int16_t>(missing.value - unflip) : 0;
    // A piece of 16384 values keeps each count at most 2^14 and the sum's magnitude at most 16384
    // * 32768 = 2^29.
    constexpr std::size_t most = 16384;   // counts below 2^15, sums below 2^31
    // The check runs once per process; both branches run the same loop, so they give the same
    // results.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    SmallStatistics all;
    for (std::size_t at = 0; at < n; at += most) {
        const unsigned char* p = data + at * sizeof(T);
        const std::size_t count = std::min(most, n - at);
        const SmallStatistics s =
            missing.present ? (avx2 ? piece_avx2<T, true>(p, count, lo, hi, fill_mask, f, missing_mask, m)
                                    : piece<T, true>(p, count, lo, hi, fill_mask, f, missing_mask, m))
                            : (avx2 ? piece_avx2<T, false>(p, count, lo, hi, fill_mask, f, missing_mask, m)
                                    : piece<T, false>(p, count, lo, hi, fill_mask, f, missing_mask, m));
        // A piece with no valid values carries only the starting extremes, and all's zeros are not
        // extremes until a valid piece arrives, so the first such piece's extremes are taken as
        // they are.
        if (s.valid > 0) {
            all.lowest = all.valid == 0 ? s.lowest : std::min(all.lowest, s.lowest);
            all.highest = all.valid == 0 ? s.highest : std::max(all.highest, s.highest);
        }
        all.fills += s.fills;
        all.valid += s.valid;
        all.sum += s.sum;
    }
    return all;
}

// Only these four types are built, matching the static_assert's limit to integers of at most two
// bytes.
template SmallStatistics small_statistics<std::int8_t>(const unsigned char*, std::size_t, std::int32_t, std::int32_t,
                                                       NoData, NoData);
template SmallStatistics small_statistics<std::uint8_t>(const unsigned char*, std::size_t, std::int32_t, std::int32_t,
                                                        NoData, NoData);
template SmallStatistics small_statistics<std::int16_t>(const unsigned char*, std::size_t, std::int32_t, std::int32_t,
                                                        NoData, NoData);
template SmallStatistics small_statistics<std::uint16_t>(const unsigned char*, std::size_t, std::int32_t,
                                                         std::int32_t, NoData, NoData);
