#pragma once

// The filter-slot operations, inline: the chain calls them several times per sample and channel, and
// tests and benchmarks call them alone.

#include "processor/BrindlemorrowAudioProcessor.h"

#include <cmath>
#include <limits>

namespace filterslots
{
constexpr double twoPi = 6.283185307179586;

// Keeps the 1e-20 anti-denormal offset at the value it has as a float constant.
constexpr double antiDenormalOffset = static_cast<double>(1e-20f);

inline double normalOrZero(double v) noexcept
{
    return std::isnormal(v) ? v : 0.0;
}

/** 10 to the power y. For |y| below 1e-18 the exact result lies within 2^-58 of 1, which glibc's pow
    (accurate to 0.52 of a last place) rounds to exactly 1: gains settling towards 0 dB skip the call. */
constexpr double powerIsOneBelow = 1e-18;
inline double powerOfTen(double y) noexcept
{
    return std::abs(y) < powerIsOneBelow ? 1.0 : std::pow(10.0, y);
}
} // namespace filterslots

inline void BrindlemorrowAudioProcessor::designPeakFilter(int slot, int channel, double sampleRate,
                                                          double frequencyHz, double gainDb,
                                                          double bandwidthOctaves) noexcept
{
    const auto i = BiquadSlotTable::index(slot, channel);
    auto& d = peakDesigns[i];
    if (!(d.sampleRate == sampleRate && d.frequencyHz == frequencyHz &&
          d.bandwidthOctaves == bandwidthOctaves))
    {
        const double w0 = frequencyHz * filterslots::twoPi / sampleRate;
        d.c = std::cos(w0);
        const double s = std::sin(w0);
        const double k = std::abs(s) > 1e-12 ? w0 / s : 1.0;
        d.alpha = s * std::sinh(std::log(2.0) / 2.0 * bandwidthOctaves * k);
        d.sampleRate = sampleRate;
        d.frequencyHz = frequencyHz;
        d.bandwidthOctaves = bandwidthOctaves;
        d.A = std::numeric_limits<double>::quiet_NaN();
    }

    const double A = filterslots::powerOfTen(gainDb / 40.0);
    if (!(A == d.A))
    {
        const double alpha = d.alpha, c = d.c;
        const double a0 = 1.0 + alpha / A;
        const double r = 1.0 / a0;
        d.b0 = (1.0 + alpha * A) * r;
        d.b1 = -2.0 * c * r;
        d.b2 = (1.0 - alpha * A) * r;
        d.a1 = -2.0 * c * r;
        d.a2 = (1.0 - alpha / A) * r;
        d.A = A;
    }
    filterSlots.b0[i] = d.b0;
    filterSlots.b1[i] = d.b1;
    filterSlots.b2[i] = d.b2;
    filterSlots.a1[i] = d.a1;
    filterSlots.a2[i] = d.a2;
}

inline double BrindlemorrowAudioProcessor::processBiquadSample(int slot, int channel, double x) noexcept
{
    auto& t = filterSlots;
    const auto i = BiquadSlotTable::index(slot, channel);
    x = filterslots::normalOrZero(x);

    double y = t.b1[i] * t.x1[i] + t.b0[i] * x + t.b2[i] * t.x2[i] - t.a1[i] * t.y1[i] - t.a2[i] * t.y2[i] +
               filterslots::antiDenormalOffset;
    y = filterslots::normalOrZero(y);
    if (std::abs(y) < 1e-8)
        y = 0.0;

    t.x2[i] = filterslots::normalOrZero(t.x1[i]);
    t.y2[i] = filterslots::normalOrZero(t.y1[i]);
    t.x1[i] = x;
    t.y1[i] = y;
    return y;
}

inline double BrindlemorrowAudioProcessor::computeCompressorGain(int slot, int channel, double x,
                                                                 double& gainedSample, double sampleRate,
                                                                 double attackMs, double releaseMs,
                                                                 double thresholdDb, double ratio,
                                                                 double kneeHalfWidthDb) noexcept
{
    const double g =
        smoothGainDb(slot, channel, x, sampleRate, attackMs, releaseMs, thresholdDb, ratio, kneeHalfWidthDb);
    gainedSample = x * filterslots::powerOfTen(g / 20.0);
    return -g;
}

inline double BrindlemorrowAudioProcessor::smoothGainDb(int slot, int channel, double x, double sampleRate,
                                                        double attackMs, double releaseMs, double thresholdDb,
                                                        double ratio, double kneeHalfWidthDb) noexcept
{
    const double T = thresholdDb;
    const double R = ratio;
    const double W = kneeHalfWidthDb;

    const auto i = BiquadSlotTable::index(slot, channel);
    auto& k = gainComputers[i];
    if (!(k.sampleRate == sampleRate && k.attackMs == attackMs && k.releaseMs == releaseMs &&
          k.kneeStartDb == T - W))
    {
        // One-pole coefficients that close 99 % of the gap to a constant target in the given time.
        k.attack = std::exp(std::log(0.01) / (sampleRate * attackMs * 0.001));
        k.release = std::exp(std::log(0.01) / (sampleRate * releaseMs * 0.001));
        // Below the knee the target is exactly 0 dB whatever the level, so the level's logarithm is
        // needed only from just under the knee's start up: the margin of 1e-9 dwarfs the logarithm's
        // rounding. A knee starting below the -160 dB floor leaves no such range.
        k.quietBelow = T - W >= -160.0 ? std::pow(10.0, (T - W) / 20.0) * (1.0 - 1e-9) : 0.0;
        k.sampleRate = sampleRate;
        k.attackMs = attackMs;
        k.releaseMs = releaseMs;
        k.kneeStartDb = T - W;
    }

    double target = 0.0;
    if (!(std::abs(x) < k.quietBelow))
    {
        const double level = std::abs(x) < 1e-8 ? -160.0 : 20.0 * std::log10(std::abs(x));
        double shaped;
        if (level <= T - W)
        {
            shaped = level;
        }
        else if (level > T + W)
        {
            shaped = T + (level - T) / R;
        }
        else
        {
            const double intoKnee = level - T + W;
            shaped = level + (1.0 / R - 1.0) * (intoKnee * intoKnee) / (4.0 * W);
        }
        target = shaped - level;
    }

    double& g = filterSlots.smoothedGainDb[i];
    const double coefficient = g > target ? k.attack : k.release;
    g = target + (g - target) * coefficient;
    return g;
}
