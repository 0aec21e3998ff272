/*
 * Gives tests direct handles on the processor's buffers, smoothers, voices, DSP blocks and filter
 * slots. It also calls into the processor's private peak-filter design, per-sample biquad,
 * compressor gain and block processing. The auto& accessors return references to the processor's
 * own members, so changes a test makes are seen by the next processing call. Pitch state can be
 * read and the detected pitch can be set, which lets a test give processing a chosen pitch without
 * running detection. finishUpdateCheck and threadsStarted expose the state of the background
 * threads.
 */
#pragma once

#include "processor/BrindlemorrowAudioProcessor.h"
#include "processor/FilterSlots.h"

// Reaches the processor's private state for tests; the processor names this struct as a friend.
struct BrindlemorrowAudioProcessorTestAccess
{
    using P = BrindlemorrowAudioProcessor;
    static auto& scratchBuffer(P& p) { return p.scratchBuffer; }
    static auto& delayBuffer(P& p) { return p.delayBuffer; }
    static auto& bandBuffers(P& p) { return p.bandBuffers; }
    static auto& enableSmoother(P& p) { return p.enableSmoother; }
    static auto& voices(P& p) { return p.voices; }
    static auto& pitchShifter(P& p) { return p.pitchShifter; }
    static auto& pitchDetector(P& p) { return p.pitchDetector; }
    static auto& preFilter(P& p) { return p.preFilter; }
    static auto& filterSlots(P& p) { return p.filterSlots; }
    static auto& splitter(P& p) { return p.splitter; }
    static void designPeakFilter(P& p, int slot, int channel, double sampleRate, double frequencyHz,
                                 double gainDb, double bandwidthOctaves)
    {
        p.designPeakFilter(slot, channel, sampleRate, frequencyHz, gainDb, bandwidthOctaves);
    }
    static double processBiquadSample(P& p, int slot, int channel, double x)
    {
        return p.processBiquadSample(slot, channel, x);
    }
    // Returns the gain for x and also writes into gainedSample through the reference, so a test
    // sees both from one call.
    static double computeCompressorGain(P& p, int slot, int channel, double x, double& gainedSample,
                                        double sampleRate, double attackMs, double releaseMs,
                                        double thresholdDb, double ratio, double kneeHalfWidthDb)
    {
        return p.computeCompressorGain(slot, channel, x, gainedSample, sampleRate, attackMs, releaseMs,
                                       thresholdDb, ratio, kneeHalfWidthDb);
    }
    static float detectedPitchHz(const P& p) { return p.detectedPitchHz; }
    static void setDetectedPitchHz(P& p, float hz) { p.detectedPitchHz = hz; }
    static auto& voiceBuffer(P& p) { return p.voiceBuffer; }
    static auto& delayedProcessedBuffer(P& p) { return p.delayedProcessedBuffer; }
    static float smoothedPitchHz(const P& p) { return p.smoothedPitchHz; }
    static bool hasPitch(const P& p) { return p.hasPitch; }
    static int delaySamples(const P& p) { return p.delaySamples; }
    static bool threadsStarted(const P& p) { return p.threadsStarted.load(); }
    /** Waits for the update check to end, so that a test's own updateAvailable is not overwritten. */
    static void finishUpdateCheck(P& p)
    {
        // Joining a thread that is not joinable throws std::system_error, so a finished or
        // never-started check is skipped.
        if (p.updateThread.joinable())
            p.updateThread.join();
    }
    // Enable comes first, then the same seven parameters in the order the editor's faders list
    // them.
    static std::array<std::atomic<float>*, 8> parameterPointers(const P& p)
    {
        return {p.enableParam,      p.deessParam, p.compParam, p.topParam,
                p.pitchFollowParam, p.inputParam, p.mainParam, p.unisonParam};
    }
    static void processInternal(P& p, juce::AudioBuffer<float>& b, juce::MidiBuffer& m)
    {
        p.processBlockInternal(b, m);
    }
};
