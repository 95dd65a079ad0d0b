/*
 * Computes atan2 over arrays with the widest vector unit the processor supports. vector_units
 * checks the CPU at run time and lists plain first, then each of SSE2, AVX2 with FMA, and AVX-512F
 * that it finds. atan2_loop maps a unit to a plain function pointer. Each vector loop loads y and
 * x, optionally takes the square root of x, calls the SLEEF 3.5-ulp arctangent of its width, and
 * divides by the divisor. The values left over after the last whole vector go one per call through
 * a padded vector. Builds other than x86-64 with a GCC-compatible compiler have only the plain
 * loop.
 */
#include "convert/vector_atan2.h"

#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#define HDFRAW_X86_VECTORS 1
// The library declares each unit's functions only where the whole file is compiled for that unit:
// declared here for all of them, and each called only from a function compiled for its unit.
#include <x86intrin.h>
#ifndef __AVX__
// The macro is defined only when the compiler has not already set it, and the HDFRAW_UNDEFINE
// markers record that case. A build that already targets AVX therefore keeps its own macro after
// the include.
#define __AVX__ 1
#define HDFRAW_UNDEFINE_AVX
#endif
#ifndef __AVX512F__
#define __AVX512F__ 1
#define HDFRAW_UNDEFINE_AVX512F
#endif
#include <sleef.h>
#ifdef HDFRAW_UNDEFINE_AVX
#undef __AVX__
#endif
#ifdef HDFRAW_UNDEFINE_AVX512F
#undef __AVX512F__
#endif
#endif

namespace {

// The one-value-at-a-time loop. It is used for results kept as doubles, and it is the only loop in
// builds without the vector units.
void plain_atan2(const double* y, const double* x, bool root, double divisor, double* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::atan2(y[i], root ? std::sqrt(x[i]) : x[i]) / divisor;
}

#ifdef HDFRAW_X86_VECTORS

// The library's arctangent of each unit (its functions return const vectors).
using Atan2x2 = const __m128d (*)(__m128d, __m128d);
using Atan2x4 = const __m256d (*)(__m256d, __m256d);
using Atan2x8 = const __m512d (*)(__m512d, __m512d);

// Each loop: whole vectors, then the last values, fewer than a vector holds, one at a time through
// the same function (padded with atan2(0, 1)).
__attribute__((target("sse2"))) void sse2_atan2(Atan2x2 atan2, const double* y, const double* x, bool root,
                                                double divisor, double* out, std::size_t n)
{
    const __m128d d = _mm_set1_pd(divisor);
    // The lambda always loads two lanes from its pointers. That is why the tail passes two-element
    // copies instead of pointers into y and x, which could reach past their ends.
    const auto one = [&](const double* py, const double* px) {
        const __m128d vx = _mm_loadu_pd(px);
        return _mm_div_pd(atan2(_mm_loadu_pd(py), root ? _mm_sqrt_pd(vx) : vx), d);
    };
    std::size_t i = 0;
    // Writing i + 2 <= n rather than i < n - 1 keeps n = 0 from wrapping the unsigned subtraction.
    for (; i + 2 <= n; i += 2)
        _mm_storeu_pd(out + i, one(y + i, x + i));
    for (; i < n; ++i) {
        // The padding lanes get y=0 and x=1, so they compute atan2(0, 1) with sqrt(1) = 1, a
        // finite value. Only lane 0 is kept. For n=5, values 0 to 3 go through the vector loop and
        // value 4 comes here.
        const double ty[2] = {y[i], 0}, tx[2] = {x[i], 1};
        double to[2];
        _mm_storeu_pd(to, one(ty, tx));
        out[i] = to[0];
    }
}

// The loop is compiled for AVX2 and FMA, the pair that vector_units requires before it offers this
// unit.
__attribute__((target("avx2,fma"))) void avx2_atan2(Atan2x4 atan2, const double* y, const double* x, bool root,
                                                    double divisor, double* out, std::size_t n)
{
    const __m256d d = _mm256_set1_pd(divisor);
    std::size_t i = 0;
    // For n=10, the passes at i=0 and i=4 cover eight values. Values 8 and 9 each take a full
    // four-lane call in the tail.
    for (; i + 4 <= n; i += 4) {
        const __m256d vx = _mm256_loadu_pd(x + i);
        _mm256_storeu_pd(out + i, _mm256_div_pd(atan2(_mm256_loadu_pd(y + i), root ? _mm256_sqrt_pd(vx) : vx), d));
    }
    for (; i < n; ++i) {
        const double ty[4] = {y[i], 0, 0, 0}, tx[4] = {x[i], 1, 1, 1};
        double to[4];
        const __m256d vx = _mm256_loadu_pd(tx);
        _mm256_storeu_pd(to, _mm256_div_pd(atan2(_mm256_loadu_pd(ty), root ? _mm256_sqrt_pd(vx) : vx), d));
        out[i] = to[0];
    }
}

// The square root with every lane written (the plain intrinsic starts from an undefined vector).
__attribute__((target("avx512f"))) inline __m512d root_of(__m512d v, bool root)
{
    // Mask 0xff selects all eight lanes, so every lane gets sqrt(v). The pass-through source v
    // would only fill masked-off lanes, and there are none.
    return root ? _mm512_mask_sqrt_pd(v, static_cast<__mmask8>(0xff), v) : v;
}

__attribute__((target("avx512f"))) void avx512_atan2(Atan2x8 atan2, const double* y, const double* x, bool root,
                                                     double divisor, double* out, std::size_t n)
{
    const __m512d d = _mm512_set1_pd(divisor);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm512_storeu_pd(out + i, _mm512_div_pd(atan2(_mm512_loadu_pd(y + i), root_of(_mm512_loadu_pd(x + i), root)), d));
    for (; i < n; ++i) {
        const double ty[8] = {y[i], 0, 0, 0, 0, 0, 0, 0}, tx[8] = {x[i], 1, 1, 1, 1, 1, 1, 1};
        double to[8];
        _mm512_storeu_pd(to, _mm512_div_pd(atan2(_mm512_loadu_pd(ty), root_of(_mm512_loadu_pd(tx), root)), d));
        out[i] = to[0];
    }
}

// The loops of each unit.
#define HDFRAW_LOOP(name, unit, function)                                                      \
    void name(const double* y, const double* x, bool root, double divisor, double* out, std::size_t n) \
    {                                                                                              \
        unit##_atan2(function, y, x, root, divisor, out, n);                                       \
    }
// Each line defines a function with the Atan2Loop signature that binds one SLEEF function of its
// width. This lets atan2_loop return ordinary function pointers.
HDFRAW_LOOP(sse2_u35, sse2, Sleef_atan2d2_u35sse2)
HDFRAW_LOOP(avx2_u35, avx2, Sleef_atan2d4_u35avx2)
HDFRAW_LOOP(avx512_u35, avx512, Sleef_atan2d8_u35avx512f)
#undef HDFRAW_LOOP

#endif

} // namespace

Atan2Loop atan2_loop(VectorUnit unit)
{
#ifdef HDFRAW_X86_VECTORS
    switch (unit) {
    case VectorUnit::sse2: return sse2_u35;
    case VectorUnit::avx2: return avx2_u35;
    case VectorUnit::avx512: return avx512_u35;
    case VectorUnit::plain: break;
    }
#else
    (void)unit;
#endif
    // Reached for plain, and in builds without x86 vectors for every unit.
    return plain_atan2;
}

std::vector<VectorUnit> vector_units()
{
    // Plain goes in first and the wider units are pushed narrowest to widest, so back() is always
    // the widest available.
    std::vector<VectorUnit> units{VectorUnit::plain};
#ifdef HDFRAW_X86_VECTORS
    // This fills in the CPU data that the __builtin_cpu_supports checks read.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2"))
        units.push_back(VectorUnit::sse2);
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        units.push_back(VectorUnit::avx2);
    if (__builtin_cpu_supports("avx512f"))
        units.push_back(VectorUnit::avx512);
#endif
    return units;
}

// vector_units is rebuilt on each call, so every call queries the CPU again.
Atan2Loop fastest_atan2_loop() { return atan2_loop(vector_units().back()); }
