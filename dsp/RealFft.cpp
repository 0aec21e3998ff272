/*
 * Implements the real transforms in one of two builds. With FFTW, the constructor makes a pair of
 * out-of-place plans over buffers the plans own. Each transform copies its input into a plan
 * buffer, executes the plan and copies the result back, so no transform allocates while it runs.
 * Without FFTW, each call goes to juce::dsp::FFT.
 */
#include "dsp/RealFft.h"

#if BRINDLEMORROW_HAS_FFTW
#include "dsp/FftwPlanner.h"

#include <algorithm>
#include <complex>
#include <fftw3.h>

struct RealFft::Plans
{
    explicit Plans(int points)
    {
        makeFftwPlannerThreadSafe();
        real = fftwf_alloc_real(static_cast<size_t>(points));
        spectrum = fftwf_alloc_complex(static_cast<size_t>(points / 2 + 1));
        forward = fftwf_plan_dft_r2c_1d(points, real, spectrum, FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d(points, spectrum, real, FFTW_ESTIMATE);
    }

    ~Plans()
    {
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
        fftwf_free(real);
        fftwf_free(spectrum);
    }

    Plans(const Plans&) = delete;
    Plans& operator=(const Plans&) = delete;

    float* real = nullptr;
    fftwf_complex* spectrum = nullptr;
    fftwf_plan forward = nullptr, inverse = nullptr;
};

RealFft::RealFft(int order) : plans(std::make_unique<Plans>(1 << order)), size(1 << order) {}

void RealFft::performRealOnlyForwardTransform(float* data, bool ignoreNegativeFreqs) const noexcept
{
    std::copy_n(data, size, plans->real);
    fftwf_execute(plans->forward);
    // Copies the N/2 + 1 complex bins back as N + 2 floats; for 1024 points that is 513 bins.
    std::copy_n(&plans->spectrum[0][0], size + 2, data);

    if (!ignoreNegativeFreqs)
    {
        auto* bins = reinterpret_cast<std::complex<float>*>(data);
        // Fills bins N/2 to N - 1 with the conjugates of bins N/2 down to 1; bin N/2 is its own
        // mirror.
        for (int i = size / 2; i < size; ++i)
            bins[i] = std::conj(bins[size - i]);
    }
}

void RealFft::performRealOnlyInverseTransform(float* data) const noexcept
{
    std::copy_n(data, size + 2, &plans->spectrum[0][0]);
    fftwf_execute(plans->inverse);
    // FFTW's inverse is unscaled, so multiplying by 1/N matches juce's scaling.
    juce::FloatVectorOperations::multiply(data, plans->real, 1.0f / static_cast<float>(size), size);
}
#else
struct RealFft::Plans
{
};

RealFft::RealFft(int order) : fallback(std::make_unique<juce::dsp::FFT>(order)), size(1 << order) {}

void RealFft::performRealOnlyForwardTransform(float* data, bool ignoreNegativeFreqs) const noexcept
{
    fallback->performRealOnlyForwardTransform(data, ignoreNegativeFreqs);
}

void RealFft::performRealOnlyInverseTransform(float* data) const noexcept
{
    fallback->performRealOnlyInverseTransform(data);
}
#endif

// Defined here, where Plans is a complete type, as the unique_ptr's deleter needs.
RealFft::~RealFft() = default;
