#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>

/** Real-only transforms in place, in juce::dsp::FFT's layout and scaling, that never allocate while
    they run. Where FFTW is built in, the transforms are FFTW plans made out of place over buffers of
    their own: FFTW's in-place real plans, which juce::dsp::FFT uses, allocate a scratch buffer on every
    transform. Elsewhere it is juce::dsp::FFT itself. */
class RealFft
{
public:
    /** Plans the transforms of 2^order points. */
    explicit RealFft(int order);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    /** data holds 2N floats: N real samples in, N/2 + 1 interleaved complex bins out; the bins above
        N/2 are written as the mirrored conjugates unless ignoreNegativeFreqs is set. */
    void performRealOnlyForwardTransform(float* data, bool ignoreNegativeFreqs) const noexcept;

    /** data holds N/2 + 1 interleaved complex bins in and N real samples out, scaled by 1/N. */
    void performRealOnlyInverseTransform(float* data) const noexcept;

private:
    struct Plans;
    std::unique_ptr<Plans> plans;
    std::unique_ptr<juce::dsp::FFT> fallback;
    int size = 0;
};
