/*
 * Adds a row run's valid values to per-column sums and counts with a branchless loop.
 * add_row_values chooses between two builds, one compiled for AVX2 and one default, and between
 * two variants, one that compares against a missing value and one that skips that comparison.
 */
#include "quicklook/row_sums.h"

#include <cstring>

namespace {

// `Missing`: the test has a missing value besides the fill; most fields have none, and their loop
// spends no comparison on it.
template <typename T, bool Missing>
inline __attribute__((always_inline)) void add(double* sums, std::uint32_t* counts, const unsigned char* data,
                                               std::size_t n, const ValueTest& test)
{
    const ValueTest t = test;   // a copy the compiler keeps in registers
    for (std::size_t i = 0; i < n; ++i) {
        T raw;
        std::memcpy(&raw, data + i * sizeof(T), sizeof(T));
        const double v = static_cast<double>(raw);
        // Uses & rather than && so there are no branches and the compiler can vectorise; the
        // magnitude test rejects NaN and both infinities.
        const bool ok = (std::fabs(v) <= DBL_MAX) & (v != t.fill) & (!Missing | (v != t.missing)) & (v >= t.low) & (v <= t.high);
        // Adds zero instead of skipping a value, which keeps the loop free of branches.
        sums[i] += ok ? v : 0.0;
        counts[i] += ok;
    }
}

// The same loop compiled for the processor's wider vectors, where it has them.
template <typename T, bool Missing>
__attribute__((target("avx2"))) void add_avx2(double* sums, std::uint32_t* counts, const unsigned char* data,
                                              std::size_t n, const ValueTest& test)
{
    add<T, Missing>(sums, counts, data, n, test);
}

} // namespace

template <typename T>
void add_row_values(double* sums, std::uint32_t* counts, const unsigned char* data, std::size_t n, const ValueTest& test)
{
    // Static, so the processor is queried only on the first call.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // A NaN missing value matches nothing, so the variant without the missing-value comparison
    // gives the same result.
    const bool missing = !std::isnan(test.missing);
    if (avx2)
        missing ? add_avx2<T, true>(sums, counts, data, n, test) : add_avx2<T, false>(sums, counts, data, n, test);
    else
        missing ? add<T, true>(sums, counts, data, n, test) : add<T, false>(sums, counts, data, n, test);
}

// The template is defined only in this file, so a type not instantiated here would fail to link.
template void add_row_values<std::int8_t>(double*, std::uint32_t*, const unsigned char*, std::size_t, const ValueTest&);
template void add_row_values<std::uint8_t>(double*, std::uint32_t*, const unsigned char*, std::size_t, const ValueTest&);
template void add_row_values<std::int16_t>(double*, std::uint32_t*, const unsigned char*, std::size_t, const ValueTest&);
template void add_row_values<std::uint16_t>(double*, std::uint32_t*, const unsigned char*, std::size_t, const ValueTest&);
template void add_row_values<std::int32_t>(double*, std::uint32_t*, const unsigned char*, std::size_t, const ValueTest&);
template void add_row_values<std::uint32_t>(double*, std::uint32_t*, const unsigned char*, std::size_t, const ValueTest&);
template void add_row_values<float>(double*, std::uint32_t*, const unsigned char*, std::size_t, const ValueTest&);
template void add_row_values<double>(double*, std::uint32_t*, const unsigned char*, std::size_t, const ValueTest&);
