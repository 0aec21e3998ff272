#pragma once

#include "dsp/FollowVoice.h"
#include "dsp/RealFft.h"
#include "dsp/VoiceChannel.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

/** Phase vocoder that renders the pitch-follow voices: one shared analysis of input channel 0, then one
    peak-locked resynthesis per active voice at that voice's frequency ratio. */
class PitchShifter
{
public:
    PitchShifter() = default;

    /** Sizes everything for the sample rate and a block of at most maxBlockSize samples, then resets. */
    void prepare(double newSampleRate, int maxBlockSize);

    /** Empties the analysis queue and clears every voice channel. */
    void reset() noexcept;

    /** Analyses input channel 0 and adds every active voice, after its start delay and fades, into
        output channels 0 and 1; output is never cleared here. Without a channel in either buffer,
        nothing happens. */
    void process(const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output,
                 std::vector<FollowVoice>& voices, int numSamples) noexcept;

    /** Synthesises one hop of one voice from the frame just analysed and queues it in the voice's ring. */
    void renderVoice(VoiceChannel& channel, float ratio, bool transient) noexcept;

    /** Frequency ratio for a shift in semitones, held to the range the resynthesis supports. */
    static float ratioForShift(float shiftSemitones) noexcept;

private:
    friend struct PitchShifterTestAccess;

    /** Measures the frame in analysisFifo; returns whether it counts as a transient frame. */
    bool analyseFrame() noexcept;
    void measureSpectrum() noexcept;
    /** Brings each phase deviation into [-pi, pi] by whole steps of 2 pi, one rounding each. */
    static void wrapPhaseDeviations(float* d, int count) noexcept;
    void findPeaks() noexcept;
    void assignPeakOwners() noexcept;
    bool updateTransientState() noexcept;
    /** Gain that brings the synthesised frame's windowed energy towards the analysed frame's. */
    float energyNormGain() const noexcept;
    void mixVoice(FollowVoice& v, const std::vector<float>& rendered, float* out0, float* out1,
                  int numSamples) noexcept;

    int fftOrder = 0;
    int fftSize = 0;
    int hopSize = 0;
    const float phaseLockAmount = 1.0f;
    const float transientSensitivity = 1.0f;
    const float energyNormExponent = 0.6f;
    int transientHold = 0;
    double sampleRate = 44100.0;

public:
    // The signal chain reads the slot count and resets a voice's channel when it starts or stops it.
    int numChannels = 1;

private:
    std::unique_ptr<RealFft> fft;
    std::vector<float> window;
    std::vector<float> windowPowerSum;
    std::vector<float> analysisFifo;
    int fifoCount = 0;
    std::vector<float> fftBuffer;
    std::vector<float> lastPhase;
    std::vector<float> phase;
    std::vector<float> magnitude;
    std::vector<float> trueFrequency;
    std::vector<float> previousMagnitude;
    std::vector<int> peakOwner;
    std::vector<int> peaks;

public:
    std::vector<VoiceChannel> voiceChannels;

private:
    std::vector<float> shiftedMagnitude;
    std::vector<float> shiftedFrequencySum;
    std::vector<float> phaseCosSum;
    std::vector<float> phaseSinSum;
    std::vector<int> targetPeak;
    std::vector<float> targetPeakPhase;
    std::vector<float> targetPeakWeight;
    std::vector<float> synthesisBuffer;
    // Per contribution of the bin shift (2k + side), then per bin: angles with their sines and
    // cosines, evaluated an array at a time; the contributions' output bins and weights.
    std::vector<float> angles;
    std::vector<float> sines;
    std::vector<float> cosines;
    std::vector<int> contributionBin;
    std::vector<float> contributionWeight;
    std::vector<std::vector<float>> voiceOutput;
    std::vector<int> activeVoices;
    std::vector<float> voiceRatios;

    JUCE_DECLARE_NON_COPYABLE(PitchShifter)
};
