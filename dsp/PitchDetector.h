#pragma once

#include "dsp/Autocorrelation.h"

#include <vector>

/** Fundamental-frequency estimator on the YIN difference function over a Hann-windowed frame of about
    25 ms; holds the last accepted pitch between detections. */
class PitchDetector
{
public:
    /** Sizes the detector for the sample rate and forgets all history, the held pitch included. */
    void prepare(double newSampleRate);

    /** Appends the samples to the history, analyses the latest window at most once and returns the
        held pitch in Hz (0 until a pitch has been accepted since prepare). */
    float process(const float* samples, int numSamples) noexcept;

    /** Writes d(0) ... d(highestLag) of a frame of length samples into result: for each lag the squared
        single-precision differences summed in double, in ascending sample order. */
    static void computeDifference(const float* frameData, int length, int highestLag, float* result) noexcept;

    /** The same difference function of centred, through its autocorrelation in double precision. */
    void computeDifferenceByCorrelation(int highestLag) noexcept;

private:
    friend struct DspTestAccess;

    int minLag() const noexcept;
    int maxLag() const noexcept;
    /** Writes c(firstLag) ... c(highestLag) from the difference function, c(0) = 1; the running sums
        below firstLag must be those of the current difference function. */
    void normaliseDifference(int firstLag, int highestLag) noexcept;
    /** The lag of the accepted dip in the normalised difference, or -1 when there is none. */
    int chooseLag(int lowestLag, int highestLag) const noexcept;

    double sampleRate = 44100.0;
    int windowSize = 1024;
    std::vector<float> difference;
    std::vector<float> cmnd;
    std::vector<float> ring;
    std::vector<float> frame;
    std::vector<float> centred;
    std::vector<float> window;
    Autocorrelation correlation;
    std::vector<double> correlationValues;
    std::vector<double> energyBefore; // sums of the squared centred samples before each index
    std::vector<double> runningSums;
    int writeIndex = 0;
    int filled = 0;
    float lastPitchHz = 0.0f;
};
