#pragma once

/** Element-wise single-precision functions over arrays. Where the build has glibc's vector maths
    library (x86-64 Linux) four or eight elements go through each call; a result may then differ from
    the scalar function's in its last place. Elsewhere the scalar functions run one by one. */
namespace vectormaths
{
/** sines[i] = sin(x[i]) and cosines[i] = cos(x[i]) for i < count. */
void sinCos(const float* x, float* sines, float* cosines, int count) noexcept;

/** result[i] = atan2(y[i], x[i]) for i < count. */
void atan2(const float* y, const float* x, float* result, int count) noexcept;

/** result[i] = 10 to the power y[i], in double, for i < count; through the vector library each result
    lies within 4 units in the last place of the exact power (glibc's stated bound for its vector maths),
    never exactly as the scalar pow might round it. */
void powerOfTen(const double* y, double* result, int count) noexcept;

/** Bound on the relative difference between powerOfTen's results and the scalar pow's: 4 units in the
    last place for the vector library, 0.52 for the scalar function, with room to spare. */
constexpr double powerOfTenTolerance = 16.0 * 2.220446049250313e-16;

/** Brings each value into [-limit, limit] by whole steps of turn, one rounding each, exactly as a plain
    "while above limit, subtract turn; while below -limit, add turn" loop per value would. */
void wrapByWholeTurns(float* values, int count, float limit, float turn) noexcept;
} // namespace vectormaths
