#pragma once

#include "dsp/BandPassPreFilter.h"
#include "dsp/BiquadSlotTable.h"
#include "dsp/FollowVoice.h"
#include "dsp/MultibandSplitter.h"
#include "dsp/PitchDetector.h"
#include "dsp/PitchShifter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

/** The plug-in's audio processor: parameters, saved state, preparation and the vocal chain. */
class BrindlemorrowAudioProcessor : public juce::AudioProcessor
{
public:
    BrindlemorrowAudioProcessor();
    ~BrindlemorrowAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool supportsDoublePrecisionProcessing() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    /** Runs the update check once on the calling thread and records its answer in updateAvailable. */
    void checkForUpdate();

    // Read by the editor on the message thread.
    juce::AudioProcessorValueTreeState apvts;
    std::atomic<double> deEssReductionDb{0.0};
    std::atomic<double> compReductionDb{0.0};
    std::atomic<bool> cpuOverloaded{false};

private:
    friend struct BrindlemorrowAudioProcessorTestAccess;

    void startBackgroundThreads();
    void processBlockInternal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    /** Runs a double-precision block through a single-precision step by way of scratchBuffer, a piece
        of at most the prepared length at a time. */
    template <typename Step> void processThroughScratch(juce::AudioBuffer<double>& buffer, Step&& step);
    /** Hands the block to the step whole, or as consecutive pieces of at most the prepared length. */
    template <typename Sample, typename Step>
    void inPreparedPieces(juce::AudioBuffer<Sample>& buffer, Step&& step);

    /** The channel counts a block works with: the input buses' own, and the input and output channels
        that the buffer holds. */
    struct BlockChannels
    {
        int busIns, ins, outs;
    };
    BlockChannels channelsOf(const juce::AudioBuffer<float>& buffer) const noexcept;

    /** What a block's output is: the chain's mix, or, while the host bypasses the plug-in, the dry input
        alone, as late as the processed path. The chain runs in both, so that leaving the bypass goes on
        as if the plug-in had processed all along. */
    enum class Output
    {
        processed,
        delayedDryInput
    };

    // One block of at most the prepared length, then its stages in the order the chain runs them.
    void runChain(juce::AudioBuffer<float>& buffer, Output output);
    /** Silences the buffer's output channels that have no input: the host may leave anything in them,
        and the dry delay line and the work copy read the whole buffer. */
    static void clearOutputOnlyChannels(juce::AudioBuffer<float>& buffer,
                                        const BlockChannels& channels) noexcept;
    static void replaceNonFiniteSamples(juce::AudioBuffer<float>& work) noexcept;
    void applyInputGain() noexcept;
    float followPitch(int ins, int numSamples, float sampleRateF) noexcept;
    void runDeEsser(int outs, int numSamples, double sampleRate) noexcept;
    void runCompressor(int outs, int numSamples, double sampleRate) noexcept;
    void runTopStage(int outs, int numSamples, double sampleRate) noexcept;
    /** Writes max(1, ins) channels of source into a circular line and reads them delaySamples later
        into delayed; a channel the source lacks repeats its last one, or is silent without any. */
    void delaySignal(const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& line,
                     int& writePosition, juce::AudioBuffer<float>& delayed, int ins, int numSamples) noexcept;
    void steerVoices(float controlPitchHz, int numSamples, int outs) noexcept;
    void mixOutput(juce::AudioBuffer<float>& buffer, int ins, int outs, int numSamples,
                   Output output) noexcept;

    /** Designs a filterSlots biquad entry as a peaking equaliser; the entry's histories stay. */
    void designPeakFilter(int slot, int channel, double sampleRate, double frequencyHz, double gainDb,
                          double bandwidthOctaves) noexcept;
    /** Runs one sample through a filterSlots biquad entry, keeping non-numbers out of its state. */
    double processBiquadSample(int slot, int channel, double x) noexcept;
    /** Soft-knee gain computer on a filterSlots entry: writes x times the smoothed gain into
        gainedSample and returns the gain reduction in dB. */
    double computeCompressorGain(int slot, int channel, double x, double& gainedSample, double sampleRate,
                                 double attackMs, double releaseMs, double thresholdDb, double ratio,
                                 double kneeHalfWidthDb) noexcept;
    /** The gain computer's step alone: updates and returns the entry's smoothed gain in dB. */
    double smoothGainDb(int slot, int channel, double x, double sampleRate, double attackMs, double releaseMs,
                        double thresholdDb, double ratio, double kneeHalfWidthDb) noexcept;

    // What designPeakFilter and the gain computer derive from settings that seldom change, per table
    // entry, with the settings it came from. The same settings always give the same values, so reusing
    // them changes no result; NaN keys match nothing.
    struct PeakDesign
    {
        double sampleRate = std::numeric_limits<double>::quiet_NaN(), frequencyHz = 0.0,
               bandwidthOctaves = 0.0;
        double c = 0.0, alpha = 0.0;
        double A = std::numeric_limits<double>::quiet_NaN(), b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };
    struct GainComputerSettings
    {
        double sampleRate = std::numeric_limits<double>::quiet_NaN(), attackMs = 0.0, releaseMs = 0.0,
               kneeStartDb = 0.0;
        double attack = 0.0, release = 0.0, quietBelow = 0.0;
    };
    std::array<PeakDesign, BiquadSlotTable::numEntries> peakDesigns;
    std::array<GainComputerSettings, BiquadSlotTable::numEntries> gainComputers;

    juce::AudioBuffer<float> scratchBuffer;
    std::vector<FollowVoice> voices;
    PitchDetector pitchDetector;

    std::atomic<float>* enableParam = nullptr;
    std::atomic<float>* deessParam = nullptr;
    std::atomic<float>* compParam = nullptr;
    std::atomic<float>* topParam = nullptr;
    std::atomic<float>* pitchFollowParam = nullptr;
    std::atomic<float>* inputParam = nullptr;
    std::atomic<float>* mainParam = nullptr;
    std::atomic<float>* unisonParam = nullptr;

    PitchShifter pitchShifter;

    float detectedPitchHz = 261.63f;
    float smoothedPitchHz = 261.63f;
    bool hasPitch = false;

    juce::AudioBuffer<float> delayBuffer;
    int delayWritePosition = 0;
    int delaySamples = 0;
    // The dry input waits as long as the processed path, so the output has the latency it reports
    // whether the plug-in is on, off, switching or bypassed by the host.
    juce::AudioBuffer<float> dryDelayBuffer;
    int dryDelayWritePosition = 0;

    std::vector<float> detectorInput;
    BandPassPreFilter preFilter;
    BiquadSlotTable filterSlots;
    MultibandSplitter splitter;

    std::array<juce::AudioBuffer<float>, 5> bandBuffers;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> enableSmoother;

    // Work buffers of one block: the processed path, the two delay lines' outputs, the rendered voice.
    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> delayedDryBuffer;
    juce::AudioBuffer<float> delayedProcessedBuffer;
    juce::AudioBuffer<float> voiceBuffer;
    std::vector<float> crossfadeGains;
    int preparedBlockSize = 0;

    std::atomic<bool> threadsStarted{false};
    std::thread updateThread;

public:
    /** Set once by the update check when the maker's service reports a newer version. */
    std::atomic<bool> updateAvailable{false};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BrindlemorrowAudioProcessor)
};
