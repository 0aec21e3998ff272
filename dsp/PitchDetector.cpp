#include "dsp/PitchDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float twoPi = 6.2831855f;
constexpr double lowestPitchHz = 50.0;
constexpr double highestPitchHz = 2000.0;
constexpr float acceptThreshold = 0.1f;
constexpr float fallbackThreshold = 0.2f;

double squaredDifference(float a, float b) noexcept
{
    const float d = a - b;
    return static_cast<double>(d) * static_cast<double>(d);
}

// The difference function for consecutive groups of lags from firstLag on, as long as a whole group fits
// below highestLag; returns the first lag left over. The sums of a group run side by side through the
// frame, two samples per pass, so the inner loop vectorises across lags while every lag still adds its
// terms in ascending sample order, exactly as one lag at a time would.
template <int group>
int differenceForLagGroups(const float* x, int length, int firstLag, int highestLag, float* result) noexcept
{
    int tau = firstLag;
    for (; tau + group - 1 <= highestLag; tau += group)
    {
        double sums[static_cast<size_t>(group)] = {};
        // Samples for which every lag of the group still has a partner.
        const int shared = std::max(0, length - (tau + group - 1));
        int m = 0;
        for (; m + 2 <= shared; m += 2)
        {
            for (int row = m; row < m + 2; ++row)
            {
                const float current = x[row];
                const float* later = x + row + tau;
                for (int j = 0; j < group; ++j)
                    sums[j] += squaredDifference(current, later[j]);
            }
        }
        for (int j = 0; j < group; ++j)
        {
            for (int k = m; k < length - (tau + j); ++k)
                sums[j] += squaredDifference(x[k], x[k + tau + j]);
            result[tau + j] = static_cast<float>(sums[j]);
        }
    }
    return tau;
}

using FourFloats = float __attribute__((vector_size(16)));

/** The earliest index in [first, last] that holds the smallest value, as a scan from first that moves
    only to a value below the one it holds finds it: later NaNs are passed over, and a NaN at first is
    kept. The smallest value comes from eight lanes side by side, then the earliest index that holds it. */
int earliestMinimum(const float* c, int first, int last) noexcept
{
    float deepest = c[first];
    if (std::isnan(deepest))
        return first;

    int tau = first + 1;
    if (last - tau + 1 >= 8)
    {
        // A lane moves to a value only when it is below the lane's, exactly as the scan would.
        auto deeper = [](FourFloats held, FourFloats v)
        {
            const auto below = v < held;
            return (FourFloats)((below & (decltype(below))v) | (~below & (decltype(below))held));
        };
        FourFloats lanes[2] = {FourFloats{} + deepest, FourFloats{} + deepest};
        for (; tau + 7 <= last; tau += 8)
        {
            FourFloats v[2];
            std::memcpy(v, c + tau, sizeof(v));
            lanes[0] = deeper(lanes[0], v[0]);
            lanes[1] = deeper(lanes[1], v[1]);
        }
        for (const auto& held : lanes)
            for (int lane = 0; lane < 4; ++lane)
                deepest = held[lane] < deepest ? held[lane] : deepest;
    }
    for (; tau <= last; ++tau)
        deepest = c[tau] < deepest ? c[tau] : deepest;

    int best = first;
    while (!(c[best] == deepest))
        ++best;
    return best;
}
} // namespace

void PitchDetector::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;

    // About 25 ms, rounded half away from zero; clamped before the conversion so that no rate overflows.
    const double length = std::round(sampleRate * 25.0 * 0.001);
    windowSize = static_cast<int>(std::clamp(length, 512.0, 4096.0));

    const auto n = static_cast<size_t>(windowSize);
    difference.assign(n + 1, 0.0f);
    cmnd.assign(n + 1, 0.0f);
    ring.assign(n, 0.0f);
    frame.assign(n, 0.0f);
    centred.assign(n, 0.0f);
    window.resize(n);

    const auto span = static_cast<float>(windowSize - 1);
    for (int i = 0; i < windowSize; ++i)
        window[static_cast<size_t>(i)] = 0.5f - 0.5f * std::cos(twoPi * static_cast<float>(i) / span);

    // Where the build has FFTW, the difference function comes from the autocorrelation: about 60 times
    // faster than summing the differences lag by lag, which costs N times maxLag operations per block.
    correlation.prepare(windowSize, maxLag());
    correlationValues.assign(static_cast<size_t>(maxLag()) + 1, 0.0);
    energyBefore.assign(n + 1, 0.0);
    runningSums.assign(static_cast<size_t>(maxLag()) + 1, 0.0);

    writeIndex = 0;
    filled = 0;
    lastPitchHz = 0.0f;
}

int PitchDetector::minLag() const noexcept
{
    return static_cast<int>(std::floor(sampleRate / highestPitchHz));
}

int PitchDetector::maxLag() const noexcept
{
    return std::min(static_cast<int>(std::floor(sampleRate / lowestPitchHz)), windowSize / 2);
}

void PitchDetector::computeDifferenceByCorrelation(int highestLag) noexcept
{
    // d(tau) = sum of x[m]^2 over m < N - tau, plus the sum over m >= tau, minus 2 r(tau). The float
    // differences of the direct sums round differently, so a few values differ from them in the last
    // place of the float result; the detected lag and pitch stay the same.
    correlation.compute(centred.data(), correlationValues.data());
    const int n = windowSize;
    const double total = energyBefore[static_cast<size_t>(n)];

    difference[0] = 0.0f;
    for (int tau = 1; tau <= highestLag; ++tau)
    {
        const auto lag = static_cast<size_t>(tau);
        const double d = energyBefore[static_cast<size_t>(n - tau)] + (total - energyBefore[lag]) -
                         2.0 * correlationValues[lag];
        difference[lag] = static_cast<float>(std::max(0.0, d));
    }
}

void PitchDetector::computeDifference(const float* frameData, int length, int highestLag,
                                      float* result) noexcept
{
    result[0] = 0.0f;
    int tau = differenceForLagGroups<24>(frameData, length, 1, highestLag, result);
    tau = differenceForLagGroups<4>(frameData, length, tau, highestLag, result);
    differenceForLagGroups<1>(frameData, length, tau, highestLag, result);
}

float PitchDetector::process(const float* samples, int numSamples) noexcept
{
    const int n = windowSize;
    if (n <= 0)
        return lastPitchHz;

    for (int i = 0; i < numSamples; ++i)
    {
        ring[static_cast<size_t>(writeIndex)] = samples[i];
        if (++writeIndex == n)
            writeIndex = 0;
        if (filled < n)
            ++filled;
    }
    if (filled < n)
        return lastPitchHz;

    // Oldest sample first: the ring from the write position on, then its start.
    const auto oldest = ring.begin() + writeIndex;
    std::copy(ring.begin(), oldest, std::copy(oldest, ring.end(), frame.begin()));

    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += static_cast<double>(frame[static_cast<size_t>(k)]);
    const auto mean = static_cast<float>(sum / static_cast<double>(n));

    double energy = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const auto index = static_cast<size_t>(k);
        centred[index] = (frame[index] - mean) * window[index];
        energy += static_cast<double>(centred[index]) * static_cast<double>(centred[index]);
        energyBefore[index + 1] = energy;
    }
    if (std::sqrt(energy / static_cast<double>(n)) < 0.001)
        return lastPitchHz;

    const int lowestLag = minLag();
    const int highestLag = maxLag();
    if (lowestLag >= highestLag)
        return lastPitchHz;

    int tau = -1;
    if (correlation.isPrepared())
    {
        computeDifferenceByCorrelation(highestLag);
        normaliseDifference(1, highestLag);
        tau = chooseLag(lowestLag, highestLag);

        // The refinement reads c(tau - 1) to c(tau + 1): those differences (and the next, which costs
        // nothing extra when four lags are summed side by side) come from the direct sums, so that only
        // the running sum beneath them still carries the correlation's rounding. Should the corrected
        // values move the choice, the new neighbourhood is corrected too.
        for (int corrected = -1; tau >= 0 && tau != corrected;)
        {
            corrected = tau;
            const int first = std::max(1, tau - 1);
            const int last = std::min(first + 3, highestLag);
            const int rest = differenceForLagGroups<4>(centred.data(), n, first, last, difference.data());
            differenceForLagGroups<1>(centred.data(), n, rest, last, difference.data());
            normaliseDifference(first, highestLag);
            tau = chooseLag(lowestLag, highestLag);
        }
    }
    else
    {
        computeDifference(centred.data(), n, highestLag, difference.data());
        normaliseDifference(1, highestLag);
        tau = chooseLag(lowestLag, highestLag);
    }
    if (tau < 0)
        return lastPitchHz;

    // Parabolic refinement around the chosen lag; the numerator's order is part of the tuning.
    auto refined = static_cast<float>(tau);
    if (tau > 1 && tau < highestLag)
    {
        const float before = cmnd[static_cast<size_t>(tau - 1)];
        const float at = cmnd[static_cast<size_t>(tau)];
        const float after = cmnd[static_cast<size_t>(tau + 1)];
        const float denominator = 2.0f * (2.0f * at - before - after);
        if (std::abs(denominator) > 1e-9f)
            refined = static_cast<float>(tau) + (before - after) / denominator;
    }

    const auto pitch = static_cast<float>(sampleRate / static_cast<double>(refined));
    if (pitch >= static_cast<float>(lowestPitchHz) && pitch <= static_cast<float>(highestPitchHz))
        lastPitchHz = pitch;
    return lastPitchHz;
}

void PitchDetector::normaliseDifference(int firstLag, int highestLag) noexcept
{
    // The running sums first (those below firstLag are still in place), so that the divisions after
    // them run side by side.
    cmnd[0] = 1.0f;
    double runningSum = firstLag > 1 ? runningSums[static_cast<size_t>(firstLag) - 1] : 0.0;
    for (int tau = firstLag; tau <= highestLag; ++tau)
    {
        runningSum += static_cast<double>(difference[static_cast<size_t>(tau)]);
        runningSums[static_cast<size_t>(tau)] = runningSum;
    }
    for (int tau = firstLag; tau <= highestLag; ++tau)
    {
        const auto index = static_cast<size_t>(tau);
        const float weighted = static_cast<float>(tau) * difference[index];
        const double sum = runningSums[index];
        cmnd[index] = sum > 0.0 ? static_cast<float>(static_cast<double>(weighted) / sum) : 1.0f;
    }
}

int PitchDetector::chooseLag(int lowestLag, int highestLag) const noexcept
{
    for (int tau = lowestLag; tau <= highestLag; ++tau)
    {
        if (cmnd[static_cast<size_t>(tau)] < acceptThreshold)
        {
            while (tau + 1 <= highestLag &&
                   cmnd[static_cast<size_t>(tau + 1)] < cmnd[static_cast<size_t>(tau)])
                ++tau;
            return tau;
        }
    }

    // No dip below the threshold: settle for the deepest one if it is still clearly periodic. The
    // earliest of equal minima wins.
    const int best = earliestMinimum(cmnd.data(), lowestLag, highestLag);
    return best >= 1 && cmnd[static_cast<size_t>(best)] < fallbackThreshold ? best : -1;
}
