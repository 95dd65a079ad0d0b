/*
 * Interpolates one row of unit vectors and fills the operands for the latitude and longitude
 * arctangents. Each pixel d blends the ties r[k0[d]] and r[k1[d]] with weight w[d]. It then stores
 * z over x²+y² for latitude and y over x for longitude. across_loop returns the AVX2 gather loop
 * when vector is asked for and the CPU reports AVX2, and the plain loop otherwise. Both use a
 * separate multiply and add in the same order, so their results agree bit for bit.
 */
#include "convert/vector_lerp.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define HDFRAW_X86_GATHER 1
#include <immintrin.h>
#endif

namespace {

inline void plain_pixel(const AcrossRow& r, std::size_t d)
{
    const std::int64_t k0 = r.k0[d], k1 = r.k1[d];
    const double w = r.w[d];
    // Example: w=0.25, a=0, b=4 gives 0 + 0.25 * (4 - 0) = 1.
    const double x = r.rx[k0] + w * (r.rx[k1] - r.rx[k0]);
    const double y = r.ry[k0] + w * (r.ry[k1] - r.ry[k0]);
    const double z = r.rz[k0] + w * (r.rz[k1] - r.rz[k0]);
    r.lat_y[d] = z;
    r.lat_x[d] = x * x + y * y;   // its square root is taken with the arctangents
    r.lon_y[d] = y;
    r.lon_x[d] = x;
}

void plain_across(const AcrossRow& r, std::size_t n)
{
    for (std::size_t d = 0; d < n; ++d)
        plain_pixel(r, d);
}

#ifdef HDFRAW_X86_GATHER

// AVX2 without FMA: the compiler may not fuse a multiply and an add, whatever its contraction rule.
__attribute__((target("avx2"))) inline __m256d lerp4(const double* r, __m256i i0, __m256i i1, __m256d w)
{
    // With scale 8, each 64-bit k is an index in doubles, and each lane reads r[k] for its own
    // pixel.
    const __m256d a = _mm256_i64gather_pd(r, i0, 8);
    const __m256d b = _mm256_i64gather_pd(r, i1, 8);
    return _mm256_add_pd(a, _mm256_mul_pd(w, _mm256_sub_pd(b, a)));
}

__attribute__((target("avx2"))) void avx2_across(const AcrossRow& r, std::size_t n)
{
    std::size_t d = 0;
    // Whole groups of four pixels go here. The remaining fewer than four pixels go through
    // plain_pixel, which does the same arithmetic.
    for (; d + 4 <= n; d += 4) {
        const __m256i i0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.k0 + d));
        const __m256i i1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.k1 + d));
        const __m256d w = _mm256_loadu_pd(r.w + d);
        const __m256d x = lerp4(r.rx, i0, i1, w);
        const __m256d y = lerp4(r.ry, i0, i1, w);
        const __m256d z = lerp4(r.rz, i0, i1, w);
        _mm256_storeu_pd(r.lat_y + d, z);
        _mm256_storeu_pd(r.lat_x + d, _mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y)));
        _mm256_storeu_pd(r.lon_y + d, y);
        _mm256_storeu_pd(r.lon_x + d, x);
    }
    for (; d < n; ++d)
        plain_pixel(r, d);
}

#endif

} // namespace

AcrossLoop across_loop(bool vector)
{
#ifdef HDFRAW_X86_GATHER
    __builtin_cpu_init();
    if (vector && __builtin_cpu_supports("avx2"))
        return avx2_across;
#else
    (void)vector;
#endif
    return plain_across;
}
