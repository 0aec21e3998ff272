/*
 * Gives tests read access to the pitch detector's analysis buffers, lag range and lag choice, to a
 * crossover biquad's coefficients, ramp and per-channel histories, and to the multiband splitter's
 * crossover settings and stages. Most accessors are const and return values or const references.
 * The mutable ones let a test plant values (cmnd, crossover frequencies, ramp time, dirty flag)
 * before running the block. useDirectDifference puts a default Autocorrelation in place, and a
 * test can then check the result through correlates.
 */
#pragma once

#include "dsp/CrossoverBiquad.h"
#include "dsp/MultibandSplitter.h"
#include "dsp/PitchDetector.h"

// Reaches the private state of the DSP blocks for tests; each block names this struct as a friend.
struct DspTestAccess
{
    static int windowSize(const PitchDetector& d) { return d.windowSize; }
    static int minLag(const PitchDetector& d) { return d.minLag(); }
    static int maxLag(const PitchDetector& d) { return d.maxLag(); }
    static const std::vector<float>& cmnd(const PitchDetector& d) { return d.cmnd; }
    static const std::vector<float>& difference(const PitchDetector& d) { return d.difference; }
    static const std::vector<float>& centred(const PitchDetector& d) { return d.centred; }
    // Uses the detector's own minLag and maxLag as the search range; the overload below takes any
    // range a test picks.
    static int chosenLag(const PitchDetector& d) { return d.chooseLag(d.minLag(), d.maxLag()); }
    static int chosenLag(const PitchDetector& d, int lowestLag, int highestLag)
    {
        return d.chooseLag(lowestLag, highestLag);
    }
    static std::vector<float>& cmnd(PitchDetector& d) { return d.cmnd; }
    static bool correlates(const PitchDetector& d) { return d.correlation.isPrepared(); }
    /** Makes the detector sum the differences directly, as a build without FFTW does. */
    static void useDirectDifference(PitchDetector& d) { d.correlation = Autocorrelation{}; }

    static const BiquadCoefficients& coefficients(const CrossoverBiquad& b) { return b.coefficients; }
    static const BiquadCoefficients& step(const CrossoverBiquad& b) { return b.step; }
    static int rampRemaining(const CrossoverBiquad& b) { return b.rampRemaining; }
    // Copies one channel's four filter states in the order x1, x2, y1, y2.
    static std::array<double, 4> histories(const CrossoverBiquad& b, int channel)
    {
        const auto c = static_cast<size_t>(channel);
        return {b.x1[c], b.x2[c], b.y1[c], b.y2[c]};
    }
    static size_t historyLength(const CrossoverBiquad& b) { return b.x1.size(); }

    static auto& crossoverHz(MultibandSplitter& s) { return s.crossoverHz; }
    static auto& activeCrossoverHz(MultibandSplitter& s) { return s.activeCrossoverHz; }
    static double& rampMs(MultibandSplitter& s) { return s.rampMs; }
    // Writable, so a test can set or clear the flag itself.
    static bool& dirty(MultibandSplitter& s) { return s.dirty; }
    static int blockSize(const MultibandSplitter& s) { return s.blockSize; }
    static const CrossoverBiquad& stage(const MultibandSplitter& s, int k)
    {
        return s.stages[static_cast<size_t>(k)];
    }
};
