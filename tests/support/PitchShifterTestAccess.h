/*
 * Lets tests and benchmarks read and overwrite the pitch shifter's frame sizes, FIFO count,
 * spectral buffers, peak tables and voice state, and call its analysis steps one at a time. The
 * reference accessors return the shifter's own members, so writes land in the live object. A test
 * can therefore stage a spectrum before calling findPeaks, assignPeakOwners or
 * updateTransientState. The step wrappers only forward to the private methods and return their
 * results unchanged.
 */
#pragma once

#include "dsp/PitchShifter.h"

// Reaches the pitch shifter's private state and analysis steps for tests and benchmarks; the shifter
// names this struct as a friend.
struct PitchShifterTestAccess
{
    using S = PitchShifter;
    static int fftOrder(const S& s) { return s.fftOrder; }
    static int fftSize(const S& s) { return s.fftSize; }
    static int hopSize(const S& s) { return s.hopSize; }
    static double sampleRate(const S& s) { return s.sampleRate; }
    static int fifoCount(const S& s) { return s.fifoCount; }
    // A mutable reference, so a test can force or clear the transient hold count.
    static int& transientHold(S& s) { return s.transientHold; }
    static bool hasFft(const S& s) { return s.fft != nullptr; }
    static auto& window(S& s) { return s.window; }
    static auto& windowPowerSum(S& s) { return s.windowPowerSum; }
    static auto& analysisFifo(S& s) { return s.analysisFifo; }
    static auto& fftBuffer(S& s) { return s.fftBuffer; }
    static auto& lastPhase(S& s) { return s.lastPhase; }
    static auto& phase(S& s) { return s.phase; }
    static auto& magnitude(S& s) { return s.magnitude; }
    static auto& trueFrequency(S& s) { return s.trueFrequency; }
    static auto& previousMagnitude(S& s) { return s.previousMagnitude; }
    static auto& peakOwner(S& s) { return s.peakOwner; }
    static auto& peaks(S& s) { return s.peaks; }
    static auto& shiftedMagnitude(S& s) { return s.shiftedMagnitude; }
    static auto& targetPeak(S& s) { return s.targetPeak; }
    static auto& synthesisBuffer(S& s) { return s.synthesisBuffer; }
    static auto& voiceOutput(S& s) { return s.voiceOutput; }
    static auto& activeVoices(S& s) { return s.activeVoices; }
    static auto& voiceRatios(S& s) { return s.voiceRatios; }

    static bool analyseFrame(S& s) { return s.analyseFrame(); }
    // Static: works on a caller's array of count values without needing a shifter.
    static void wrapPhaseDeviations(float* d, int count) { S::wrapPhaseDeviations(d, count); }
    static void findPeaks(S& s) { s.findPeaks(); }
    static void assignPeakOwners(S& s) { s.assignPeakOwners(); }
    static bool updateTransientState(S& s) { return s.updateTransientState(); }
    static float energyNormGain(S& s) { return s.energyNormGain(); }
    // Forwards one voice's rendered samples and both output channel pointers to the private mixer.
    static void mixVoice(S& s, FollowVoice& v, const std::vector<float>& rendered, float* out0, float* out1,
                         int numSamples)
    {
        s.mixVoice(v, rendered, out0, out1, numSamples);
    }
};
