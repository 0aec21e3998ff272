#pragma once

// The eight-wide (four-wide in double) parts of the vector maths through glibc's AVX2 variants, compiled
// for AVX2 in a file of their own: a compiler passes the variants' 256-bit arguments in AVX registers,
// as their ABI requires, only where AVX is the file's own target. Call them only where the processor
// has AVX2. Each returns how many elements it did: whole groups from the start of the array.
namespace vectormaths::avx2
{
int sinCos(const float* x, float* sines, float* cosines, int count) noexcept;
int atan2(const float* y, const float* x, float* result, int count) noexcept;
int powerOfTen(const double* y, double* result, int count) noexcept;
} // namespace vectormaths::avx2
