#pragma once

#include "dsp/FollowVoice.h"
#include "dsp/PitchShifter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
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

    juce::AudioBuffer<float> scratchBuffer;
    std::vector<FollowVoice> voices;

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

    std::vector<float> detectorInput;

    std::array<juce::AudioBuffer<float>, 5> bandBuffers;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> enableSmoother;

    std::atomic<bool> threadsStarted{false};
    std::thread updateThread;

public:
    /** Set once by the update check when the maker's service reports a newer version. */
    std::atomic<bool> updateAvailable{false};

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BrindlemorrowAudioProcessor)
};
