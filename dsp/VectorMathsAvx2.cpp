/*
 * Runs glibc's AVX2 vector functions over whole groups from the start of each array: eight floats
 * or four doubles per call. Unaligned loads and stores let the arrays start at any address. Each
 * function returns how many elements it did and leaves the rest to the caller's narrower loop.
 */
#include "dsp/VectorMathsAvx2.h"

#if BRINDLEMORROW_HAS_LIBMVEC
#include <immintrin.h>

// glibc's AVX2 variants under the x86-64 vector function ABI: eight floats or four doubles a register.
extern "C"
{
    __m256 _ZGVdN8v_sinf(__m256);
    __m256 _ZGVdN8v_cosf(__m256);
    __m256 _ZGVdN8vv_atan2f(__m256, __m256);
    __m256d _ZGVdN4vv_pow(__m256d, __m256d);
}

int vectormaths::avx2::sinCos(const float* x, float* sines, float* cosines, int count) noexcept
{
    int i = 0;
    // For a count of 13, one group of eight runs and 8 is returned.
    for (; i + 8 <= count; i += 8)
    {
        const __m256 v = _mm256_loadu_ps(x + i);
        _mm256_storeu_ps(sines + i, _ZGVdN8v_sinf(v));
        _mm256_storeu_ps(cosines + i, _ZGVdN8v_cosf(v));
    }
    return i;
}

int vectormaths::avx2::atan2(const float* y, const float* x, float* result, int count) noexcept
{
    int i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(result + i, _ZGVdN8vv_atan2f(_mm256_loadu_ps(y + i), _mm256_loadu_ps(x + i)));
    return i;
}

int vectormaths::avx2::powerOfTen(const double* y, double* result, int count) noexcept
{
    const __m256d ten = _mm256_set1_pd(10.0);
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm256_storeu_pd(result + i, _ZGVdN4vv_pow(ten, _mm256_loadu_pd(y + i)));
    return i;
}
#endif
