/*
 * Computes a frame's autocorrelation with FFTW. The frame is zero-padded, transformed forward and
 * replaced by its power spectrum. That is transformed back, then scaled and cut to the lags
 * wanted. Plans owns the buffers and plans that prepare makes, and compute reuses them, so prepare
 * must come first. Without FFTW, prepare leaves the object unprepared and compute writes nothing.
 */
#include "dsp/Autocorrelation.h"

#if BRINDLEMORROW_HAS_FFTW
#include "dsp/FftwPlanner.h"

#include <algorithm>
#include <fftw3.h>

struct Autocorrelation::Plans
{
    Plans(int newFrameLength, int newHighestLag) : frameLength(newFrameLength), highestLag(newHighestLag)
    {
        // Doubles from 1 to the first power of two at or above frameLength + highestLag; for
        // example, 1200 + 600 = 1800 gives 2048.
        while (size < frameLength + highestLag)
            size *= 2;
        makeFftwPlannerThreadSafe();
        signal = fftw_alloc_real(static_cast<size_t>(size));
        spectrum = fftw_alloc_complex(static_cast<size_t>(size / 2 + 1));
        forward = fftw_plan_dft_r2c_1d(size, signal, spectrum, FFTW_ESTIMATE);
        inverse = fftw_plan_dft_c2r_1d(size, spectrum, signal, FFTW_ESTIMATE);
    }

    ~Plans()
    {
        fftw_destroy_plan(forward);
        fftw_destroy_plan(inverse);
        fftw_free(signal);
        fftw_free(spectrum);
    }

    Plans(const Plans&) = delete;
    Plans& operator=(const Plans&) = delete;

    int frameLength, highestLag;
    int size = 1;
    double* signal = nullptr;
    fftw_complex* spectrum = nullptr;
    fftw_plan forward = nullptr, inverse = nullptr;
};

void Autocorrelation::prepare(int frameLength, int highestLag)
{
    // Replacing plans destroys any earlier Plans, whose destructor frees its FFTW plans and
    // buffers.
    plans = std::make_unique<Plans>(frameLength, highestLag);
}

void Autocorrelation::compute(const float* frame, double* result) noexcept
{
    // plans is dereferenced without a check, so in an FFTW build compute needs a prior prepare.
    auto& p = *plans;
    std::copy_n(frame, p.frameLength, p.signal);
    // Zero-padding past the frame makes the circular correlation of the transform equal the linear
    // one for every lag up to highestLag.
    std::fill(p.signal + p.frameLength, p.signal + p.size, 0.0);
    fftw_execute(p.forward);

    // The power spectrum transforms back into the autocorrelation, scaled by the size.
    for (int k = 0; k <= p.size / 2; ++k)
    {
        auto& bin = p.spectrum[k];
        bin[0] = bin[0] * bin[0] + bin[1] * bin[1];
        bin[1] = 0.0;
    }
    fftw_execute(p.inverse);

    // Dividing by size removes the factor the round trip adds; r(0) is then the sum of the squared
    // frame samples.
    const double scale = 1.0 / p.size;
    for (int lag = 0; lag <= p.highestLag; ++lag)
        result[lag] = p.signal[lag] * scale;
}
#else
struct Autocorrelation::Plans
{
};

void Autocorrelation::prepare(int, int) {}

void Autocorrelation::compute(const float*, double*) noexcept {}
#endif

Autocorrelation::Autocorrelation() = default;
Autocorrelation::~Autocorrelation() = default;
Autocorrelation::Autocorrelation(Autocorrelation&&) noexcept = default;
Autocorrelation& Autocorrelation::operator=(Autocorrelation&&) noexcept = default;
