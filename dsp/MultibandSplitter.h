#pragma once

#include "dsp/CrossoverBiquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** Butterworth low-pass section (Q = 1/sqrt 2) for a cut-off frequency at a sample rate. */
BiquadCoefficients designButterworthLowPass(double sampleRate, double frequencyHz) noexcept;

/** Butterworth high-pass section (Q = 1/sqrt 2) for a cut-off frequency at a sample rate. */
BiquadCoefficients designButterworthHighPass(double sampleRate, double frequencyHz) noexcept;

/** Five-band split by a tree of four 4th-order Linkwitz-Riley crossovers, filtered in double
    precision; crossover changes glide over a few milliseconds instead of jumping. */
class MultibandSplitter
{
public:
    static constexpr int numBands = 5;
    static constexpr int numCrossovers = numBands - 1;
    static constexpr size_t numSections = 4 * numCrossovers;

    /** Resets the histories, designs the start-up crossovers at once and leaves the working ones
        pending, to be glided to by the next process call. */
    void prepare(double newSampleRate, int newNumChannels, int maxBlockSize);

    /** Splits the input's channels and samples into the five band buffers, lowest band first. */
    void process(const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& band0,
                 juce::AudioBuffer<float>& band1, juce::AudioBuffer<float>& band2,
                 juce::AudioBuffer<float>& band3, juce::AudioBuffer<float>& band4) noexcept;

    /** Designs every section for the requested crossovers when forced or when a change is pending. */
    void updateCrossovers(bool force) noexcept;

    /** Designs the low-pass pair of a crossover, at once or as a glide of rampSamples steps. */
    void designLowPassPair(int pair, double frequencyHz, int rampSamples, bool force) noexcept;

    /** Designs the high-pass pair of a crossover, at once or as a glide of rampSamples steps. */
    void designHighPassPair(int pair, double frequencyHz, int rampSamples, bool force) noexcept;

private:
    friend struct DspTestAccess;

    void designPair(int pair, BiquadCoefficients design, int rampSamples, bool force) noexcept;

    double sampleRate = 44100.0;
    int numChannels = 2;
    int blockSize = 512;
    std::array<double, numCrossovers> crossoverHz{200.0, 800.0, 2500.0, 6000.0};
    bool dirty = true;
    double rampMs = 10.0;
    std::array<double, numCrossovers> activeCrossoverHz{200.0, 800.0, 2500.0, 6000.0};
    std::array<CrossoverBiquad, numSections> stages;
    juce::AudioBuffer<double> doubleInput;
    std::array<juce::AudioBuffer<double>, numBands> doubleBands;
};
