#include "dsp/VectorMaths.h"

#include "dsp/VectorMathsAvx2.h"

#include <cmath>
#include <cstring>

namespace
{
#if defined(__x86_64__)
bool cpuHasAvx2() noexcept
{
    static const bool hasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return hasAvx2;
}
#endif

using FourFloats = float __attribute__((vector_size(16)));
using EightFloats = float __attribute__((vector_size(32)));

// Inlined and taking its mask by reference: the AVX2 variant's registers never cross a call.
template <typename Lanes>
[[gnu::always_inline]] inline bool anyLane(const decltype(Lanes{} > Lanes{}) & mask) noexcept
{
    constexpr int width = static_cast<int>(sizeof(Lanes) / sizeof(float));
    bool any = false;
    for (int lane = 0; lane < width; ++lane)
        any = any || mask[lane] != 0;
    return any;
}

// Steps the values beyond one side of the range by whole turns until none is left there: those below the
// lower bound upwards, or those above the upper bound downwards (adding minus a turn rounds exactly as
// subtracting it does).
template <bool upwards, typename Lanes, size_t registers>
[[gnu::always_inline]] inline void stepOneSide(Lanes (&x)[registers], const Lanes& bound,
                                               const Lanes& signedTurn) noexcept
{
    using Mask = decltype(Lanes{} > Lanes{});
    for (bool outside = true; outside;)
    {
        Mask stepped = {};
        for (auto& v : x)
        {
            Mask beyond;
            if constexpr (upwards)
                beyond = v < bound;
            else
                beyond = v > bound;
            v = v + (Lanes)((Mask)signedTurn & beyond);
            stepped |= beyond;
        }
        outside = anyLane<Lanes>(stepped);
    }
}

// A step of zero leaves an in-range value as it is, so running a group of values in lockstep until all
// are in range gives each exactly its own sequence of steps, while the group's lanes and registers run
// side by side. A step up never takes a value above the limit, nor a step down below it, so a group
// whose values lie on one side only needs only that side's test, once per step. Returns how many values
// it did: whole groups only.
template <typename Lanes>
[[gnu::always_inline]] inline int wrapInLockstep(float* d, int count, float limit, float turn) noexcept
{
    using Mask = decltype(Lanes{} > Lanes{});
    constexpr int width = static_cast<int>(sizeof(Lanes) / sizeof(float));
    constexpr int registers = 8;
    constexpr int group = width * registers;
    const Lanes upper = Lanes{} + limit, lower = Lanes{} - limit, step = Lanes{} + turn;

    int k = 0;
    for (; k + group <= count; k += group)
    {
        Lanes x[registers];
        std::memcpy(x, d + k, sizeof(x));

        Mask above = {}, below = {};
        for (const auto& v : x)
        {
            above |= v > upper;
            below |= v < lower;
        }
        const bool down = anyLane<Lanes>(above), up = anyLane<Lanes>(below);

        if (down && up)
        {
            for (bool outside = true; outside;)
            {
                Mask stillOutside = {};
                for (auto& v : x)
                {
                    v = (v - (Lanes)((Mask)step & (v > upper))) + (Lanes)((Mask)step & (v < lower));
                    stillOutside |= (v > upper) | (v < lower);
                }
                outside = anyLane<Lanes>(stillOutside);
            }
        }
        else if (up)
            stepOneSide<true>(x, lower, step);
        else if (down)
            stepOneSide<false>(x, upper, -step);
        std::memcpy(d + k, x, sizeof(x));
    }
    return k;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) int wrapInLockstepBy8(float* d, int count, float limit, float turn) noexcept
{
    return wrapInLockstep<EightFloats>(d, count, limit, turn);
}
#endif
} // namespace

void vectormaths::wrapByWholeTurns(float* values, int count, float limit, float turn) noexcept
{
    int k = 0;
#if defined(__x86_64__)
    if (cpuHasAvx2())
        k = wrapInLockstepBy8(values, count, limit, turn);
#endif
    k += wrapInLockstep<FourFloats>(values + k, count - k, limit, turn);

    for (; k < count; ++k)
    {
        while (values[k] > limit)
            values[k] -= turn;
        while (values[k] < -limit)
            values[k] += turn;
    }
}

#if BRINDLEMORROW_HAS_LIBMVEC
#include <immintrin.h>

// glibc's SSE variants under the x86-64 vector function ABI: four floats or two doubles a register.
// The AVX2 variants are called from a file of their own (VectorMathsAvx2.cpp).
extern "C"
{
    __m128 _ZGVbN4v_sinf(__m128);
    __m128 _ZGVbN4v_cosf(__m128);
    __m128 _ZGVbN4vv_atan2f(__m128, __m128);
    __m128d _ZGVbN2vv_pow(__m128d, __m128d);
}

namespace
{
// The remaining elements, four (or two) at a time through a padded register.
void sinCosBy4(const float* x, float* sines, float* cosines, int first, int count) noexcept
{
    for (int i = first; i < count; i += 4)
    {
        alignas(16) float in[4] = {}, s[4], c[4];
        const int n = count - i < 4 ? count - i : 4;
        for (int j = 0; j < n; ++j)
            in[j] = x[i + j];
        const __m128 v = _mm_load_ps(in);
        _mm_store_ps(s, _ZGVbN4v_sinf(v));
        _mm_store_ps(c, _ZGVbN4v_cosf(v));
        for (int j = 0; j < n; ++j)
        {
            sines[i + j] = s[j];
            cosines[i + j] = c[j];
        }
    }
}

void atan2By4(const float* y, const float* x, float* result, int first, int count) noexcept
{
    for (int i = first; i < count; i += 4)
    {
        alignas(16) float a[4] = {}, b[4] = {}, r[4];
        const int n = count - i < 4 ? count - i : 4;
        for (int j = 0; j < n; ++j)
        {
            a[j] = y[i + j];
            b[j] = x[i + j];
        }
        _mm_store_ps(r, _ZGVbN4vv_atan2f(_mm_load_ps(a), _mm_load_ps(b)));
        for (int j = 0; j < n; ++j)
            result[i + j] = r[j];
    }
}
void powerOfTenBy2(const double* y, double* result, int first, int count) noexcept
{
    const __m128d ten = _mm_set1_pd(10.0);
    for (int i = first; i < count; i += 2)
    {
        alignas(16) double in[2] = {}, r[2];
        const int n = count - i < 2 ? count - i : 2;
        for (int j = 0; j < n; ++j)
            in[j] = y[i + j];
        _mm_store_pd(r, _ZGVbN2vv_pow(ten, _mm_load_pd(in)));
        for (int j = 0; j < n; ++j)
            result[i + j] = r[j];
    }
}
} // namespace

void vectormaths::powerOfTen(const double* y, double* result, int count) noexcept
{
    powerOfTenBy2(y, result, cpuHasAvx2() ? avx2::powerOfTen(y, result, count) : 0, count);
}

void vectormaths::sinCos(const float* x, float* sines, float* cosines, int count) noexcept
{
    sinCosBy4(x, sines, cosines, cpuHasAvx2() ? avx2::sinCos(x, sines, cosines, count) : 0, count);
}

void vectormaths::atan2(const float* y, const float* x, float* result, int count) noexcept
{
    atan2By4(y, x, result, cpuHasAvx2() ? avx2::atan2(y, x, result, count) : 0, count);
}
#else
void vectormaths::powerOfTen(const double* y, double* result, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        result[i] = std::pow(10.0, y[i]);
}

void vectormaths::sinCos(const float* x, float* sines, float* cosines, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        sines[i] = std::sin(x[i]);
        cosines[i] = std::cos(x[i]);
    }
}

void vectormaths::atan2(const float* y, const float* x, float* result, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        result[i] = std::atan2(y[i], x[i]);
}
#endif
