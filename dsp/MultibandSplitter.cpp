/*
 * Splits a float block into five bands with a tree of Butterworth biquads run in double precision.
 * Each crossover uses two pairs of identical sections in series. One pair low-passes into a band,
 * and the other high-passes the signal on to the next crossover; the last high-pass gives band 4.
 * prepare designs wide crossovers at once and leaves the working set dirty, so the first process
 * call glides into it. process converts to double, filters two channels per vector register and
 * converts each band back to float.
 */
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
    // The normalised angle; for example, 1262 Hz at 48 kHz gives about 0.1652 rad.
    const double w = (frequencyHz / sampleRate) * twoPi;
    const double c = std::cos(w);
    const double s = std::sin(w);
    // Q = 1/√2 is the Butterworth value, so each section is maximally flat.
    const double q = 1.0 / std::sqrt(2.0);
    const double alpha = s / (2.0 * q);
    // a0 is returned so that both designs divide by it, giving the a0 = 1 form that
    // BiquadCoefficients expects.
    return {c, alpha, 1.0 + alpha};
}
} // namespace

BiquadCoefficients designButterworthLowPass(double sampleRate, double frequencyHz) noexcept
{
    const auto [c, alpha, a0] = butterworthTerms(sampleRate, frequencyHz);
    BiquadCoefficients k;
    // Unity gain at DC: b0 + b1 + b2 = 2(1 − c)/a0, which equals 1 + a1 + a2.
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
    // Unity gain at Nyquist (z = −1): b0 − b1 + b2 = 2(1 + c)/a0, which equals 1 − a1 + a2.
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
    // At least 1, so the scratch buffers always have room; process enlarges them if a longer block
    // arrives.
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
    // Left dirty so the first process call designs these as an 8 ms glide from the wide set, 384
    // samples at 48 kHz.
    dirty = true;
}

void MultibandSplitter::updateCrossovers(bool force) noexcept
{
    if (!force && !dirty)
        return;

    // Works on a copy, so crossoverHz keeps the requested values and only activeCrossoverHz holds
    // the adjusted set.
    auto f = crossoverHz;
    dirty = false;

    for (auto& v : f)
        v = v < 20.0 ? 20.0 : std::min(v, 0.49 * sampleRate);
    std::sort(f.begin(), f.end());
    // Keep the crossovers at least 1 Hz apart so that no band is empty.
    for (size_t i = 1; i < f.size(); ++i)
        if (f[i - 1] + 1.0 >= f[i])
            f[i] = f[i - 1] + 1.0;
    // After the spacing pass, 100, 100.5 and 300 become 100, 101 and 300.
    activeCrossoverHz = f;

    // A ramp time of zero or less leaves this at 0, which makes designPair switch at once.
    int rampSamples = 0;
    if (rampMs > 0.0)
        rampSamples = static_cast<int>(std::max(1.0, std::round(rampMs * 0.001 * sampleRate)));

    for (int i = 0; i < numCrossovers; ++i)
    {
        // Crossover i uses pairs 2i and 2i+1, that is stages 4i to 4i+3, in the order that process
        // wires them.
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
        // Both sections of a pair get the same design; process cascades them for a fourth-order
        // slope.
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
    // Band outputs for channels beyond the prepared ones are not written.
    const int n = std::min(input.getNumChannels(), numChannels);
    const int count = input.getNumSamples();

    updateCrossovers(false);

    // A longer block regrows the scratch buffers, and the larger size is kept for later blocks.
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

    // Two channels to a register: each lane runs exactly CrossoverBiquad::directFormStep, as processSample
    // does, and every section's glide steps once per frame, whichever channels the frame holds. With more
    // than two channels each further pair starts again from the glide the block started with.
    using Pair = double __attribute__((vector_size(16)));
    // The saved state lets every channel pair restart from the block's glide. The stages end the
    // block where the last pair left them.
    std::array<BiquadCoefficients, numSections> glideStart;
    std::array<int, numSections> rampStart;
    bool gliding = false;
    for (size_t k = 0; k < stages.size(); ++k)
    {
        glideStart[k] = stages[k].coefficients;
        rampStart[k] = stages[k].rampRemaining;
        // When no section has steps left, the per-sample advanceGlide loop is skipped.
        gliding = gliding || rampStart[k] > 0;
    }

    for (int first = 0; first < n; first += 2)
    {
        const int lanes = std::min(2, n - first);
        auto historyPair = [&](const std::vector<double>& h) -> Pair {
            // A lone last channel fills the second lane with 0.0, and that lane is never written
            // back.
            return Pair{h[static_cast<size_t>(first)], lanes > 1 ? h[static_cast<size_t>(first) + 1] : 0.0};
        };
        std::array<Pair, numSections> x1, x2, y1, y2;
        for (size_t k = 0; k < stages.size(); ++k)
        {
            auto& stage = stages[k];
            stage.coefficients = glideStart[k];
            stage.rampRemaining = rampStart[k];
            x1[k] = historyPair(stage.x1);
            x2[k] = historyPair(stage.x2);
            y1[k] = historyPair(stage.y1);
            y2[k] = historyPair(stage.y2);
        }

        auto section = [&](size_t k, Pair x) noexcept
        { return CrossoverBiquad::directFormStep(stages[k].coefficients, x, x1[k], x2[k], y1[k], y2[k]); };

        const double* in0 = doubleInput.getReadPointer(first);
        // For a single channel both pointers name the same channel.
        const double* in1 = doubleInput.getReadPointer(first + lanes - 1);
        double* out[numBands][2];
        for (size_t b = 0; b < numBands; ++b)
        {
            out[b][0] = doubleBands[b].getWritePointer(first);
            out[b][1] = doubleBands[b].getWritePointer(first + lanes - 1);
        }
        for (int s = 0; s < count; ++s)
        {
            if (gliding)
                for (auto& stage : stages)
                    stage.advanceGlide();

            const Pair x{in0[s], in1[s]};
            // For example, r1 is the input high-passed at crossovers 0 and 1, which feeds bands 2
            // to 4.
            const Pair r0 = section(3, section(2, x));
            const Pair r1 = section(7, section(6, r0));
            const Pair r2 = section(11, section(10, r1));
            const Pair bands[numBands] = {section(1, section(0, x)), section(5, section(4, r0)),
                                          section(9, section(8, r1)), section(13, section(12, r2)),
                                          section(15, section(14, r2))};
            // The second lane of a single channel is only written over by the first.
            for (size_t b = 0; b < numBands; ++b)
            {
                out[b][1][s] = bands[b][1];
                out[b][0][s] = bands[b][0];
            }
        }

        for (size_t k = 0; k < stages.size(); ++k)
        {
            auto& stage = stages[k];
            for (int lane = 0; lane < lanes; ++lane)
            {
                const auto c = static_cast<size_t>(first + lane);
                // Only real lanes write back, so a padding lane's history never reaches a channel.
                stage.x1[c] = x1[k][lane];
                stage.x2[c] = x2[k][lane];
                stage.y1[c] = y1[k][lane];
                stage.y2[c] = y2[k][lane];
            }
        }
    }

    // A block without channels filters nothing, but its frames still take their glide steps.
    if (n == 0 && gliding)
        for (int s = 0; s < count; ++s)
            for (auto& stage : stages)
                stage.advanceGlide();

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
