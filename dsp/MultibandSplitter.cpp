#include "dsp/MultibandSplitter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

struct SectionTerms
{
    double c, alpha, a0;
};

SectionTerms butterworthTerms(double sampleRate, double frequencyHz) noexcept
{
    const double w = (frequencyHz / sampleRate) * twoPi;
    const double c = std::cos(w);
    const double s = std::sin(w);
    const double q = 1.0 / std::sqrt(2.0);
    const double alpha = s / (2.0 * q);
    return {c, alpha, 1.0 + alpha};
}
} // namespace

BiquadCoefficients designButterworthLowPass(double sampleRate, double frequencyHz) noexcept
{
    const auto [c, alpha, a0] = butterworthTerms(sampleRate, frequencyHz);
    BiquadCoefficients k;
    k.b0 = (1.0 - c) * 0.5 / a0;
    k.b1 = (1.0 - c) / a0;
    k.b2 = k.b0;
    k.a1 = (c * -2.0) / a0;
    k.a2 = (1.0 - alpha) / a0;
    return k;
}

BiquadCoefficients designButterworthHighPass(double sampleRate, double frequencyHz) noexcept
{
    const auto [c, alpha, a0] = butterworthTerms(sampleRate, frequencyHz);
    BiquadCoefficients k;
    k.b0 = (1.0 + c) * 0.5 / a0;
    k.b1 = -(1.0 + c) / a0;
    k.b2 = k.b0;
    k.a1 = (c * -2.0) / a0;
    k.a2 = (1.0 - alpha) / a0;
    return k;
}

void MultibandSplitter::prepare(double newSampleRate, int newNumChannels, int maxBlockSize)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    blockSize = std::max(1, maxBlockSize);

    for (auto& stage : stages)
        stage.prepare(numChannels);

    doubleInput.setSize(numChannels, blockSize, false, false, true);
    for (auto& band : doubleBands)
        band.setSize(numChannels, blockSize, false, false, true);

    // Start from wide crossovers designed at once, so that the first block glides into the working
    // ones rather than switching filters on the first sample.
    rampMs = 10.0;
    crossoverHz = {200.0, 800.0, 2500.0, 6000.0};
    dirty = true;
    updateCrossovers(true);

    rampMs = 8.0;
    crossoverHz = {80.0, 324.0, 1262.0, 5024.0};
    dirty = true;
}

void MultibandSplitter::updateCrossovers(bool force) noexcept
{
    if (!force && !dirty)
        return;

    auto f = crossoverHz;
    dirty = false;

    for (auto& v : f)
        v = v < 20.0 ? 20.0 : std::min(v, 0.49 * sampleRate);
    std::sort(f.begin(), f.end());
    // Keep the crossovers at least 1 Hz apart so that no band is empty.
    for (size_t i = 1; i < f.size(); ++i)
        if (f[i - 1] + 1.0 >= f[i])
            f[i] = f[i - 1] + 1.0;
    activeCrossoverHz = f;

    int rampSamples = 0;
    if (rampMs > 0.0)
        rampSamples = static_cast<int>(std::max(1.0, std::round(rampMs * 0.001 * sampleRate)));

    for (int i = 0; i < numCrossovers; ++i)
    {
        designLowPassPair(2 * i, activeCrossoverHz[static_cast<size_t>(i)], rampSamples, force);
        designHighPassPair(2 * i + 1, activeCrossoverHz[static_cast<size_t>(i)], rampSamples, force);
    }
}

void MultibandSplitter::designLowPassPair(int pair, double frequencyHz, int rampSamples, bool force) noexcept
{
    designPair(pair, designButterworthLowPass(sampleRate, frequencyHz), rampSamples, force);
}

void MultibandSplitter::designHighPassPair(int pair, double frequencyHz, int rampSamples, bool force) noexcept
{
    designPair(pair, designButterworthHighPass(sampleRate, frequencyHz), rampSamples, force);
}

void MultibandSplitter::designPair(int pair, BiquadCoefficients design, int rampSamples, bool force) noexcept
{
    for (auto* stage : {&stages[static_cast<size_t>(2 * pair)], &stages[static_cast<size_t>(2 * pair + 1)]})
    {
        if (force || rampSamples == 0)
            stage->setCoefficients(design);
        else
            stage->rampTo(design, rampSamples);
    }
}

void MultibandSplitter::process(const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& band0,
                                juce::AudioBuffer<float>& band1, juce::AudioBuffer<float>& band2,
                                juce::AudioBuffer<float>& band3, juce::AudioBuffer<float>& band4) noexcept
{
    // The histories exist only for the prepared channels; any further channel is left alone.
    jassert(input.getNumChannels() <= numChannels);
    const int n = std::min(input.getNumChannels(), numChannels);
    const int count = input.getNumSamples();

    updateCrossovers(false);

    if (count > blockSize)
    {
        blockSize = count;
        doubleInput.setSize(numChannels, blockSize, false, false, true);
        for (auto& band : doubleBands)
            band.setSize(numChannels, blockSize, false, false, true);
    }

    for (int c = 0; c < n; ++c)
    {
        const float* source = input.getReadPointer(c);
        double* destination = doubleInput.getWritePointer(c);
        for (int s = 0; s < count; ++s)
            destination[s] = static_cast<double>(source[s]);
    }

    auto& S = stages;
    for (int s = 0; s < count; ++s)
    {
        for (auto& stage : stages)
            stage.advanceGlide();

        for (int c = 0; c < n; ++c)
        {
            const double x = doubleInput.getSample(c, s);
            const double lowest = S[1].processSample(c, S[0].processSample(c, x));
            const double r0 = S[3].processSample(c, S[2].processSample(c, x));
            const double lowMid = S[5].processSample(c, S[4].processSample(c, r0));
            const double r1 = S[7].processSample(c, S[6].processSample(c, r0));
            const double mid = S[9].processSample(c, S[8].processSample(c, r1));
            const double r2 = S[11].processSample(c, S[10].processSample(c, r1));
            const double highMid = S[13].processSample(c, S[12].processSample(c, r2));
            const double highest = S[15].processSample(c, S[14].processSample(c, r2));

            doubleBands[0].setSample(c, s, lowest);
            doubleBands[1].setSample(c, s, lowMid);
            doubleBands[2].setSample(c, s, mid);
            doubleBands[3].setSample(c, s, highMid);
            doubleBands[4].setSample(c, s, highest);
        }
    }

    juce::AudioBuffer<float>* outputs[numBands] = {&band0, &band1, &band2, &band3, &band4};
    for (int k = 0; k < numBands; ++k)
    {
        for (int c = 0; c < n; ++c)
        {
            const double* source = doubleBands[static_cast<size_t>(k)].getReadPointer(c);
            float* destination = outputs[k]->getWritePointer(c);
            for (int s = 0; s < count; ++s)
                destination[s] = static_cast<float>(source[s]);
        }
    }
}
