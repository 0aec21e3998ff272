/*
 * Peaking filters and soft-knee gain computers that each work on one filterSlots entry, picked per
 * slot and channel by BiquadSlotTable::index. designPeakFilter writes an entry's coefficients and
 * leaves its histories. processBiquadSample then runs samples through that entry one at a time,
 * shifting its two-sample histories. computeCompressorGain moves the entry's smoothed gain towards
 * a soft-knee target, so each entry's state carries over from call to call.
 */
#include "processor/BrindlemorrowAudioProcessor.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

// Keeps the 1e-20 anti-denormal offset at the value it has as a float constant.
constexpr double antiDenormalOffset = static_cast<double>(1e-20f);

double normalOrZero(double v) noexcept
{
    // std::isnormal is false for zero, subnormals, infinities and NaN, so all of these become 0.
    return std::isnormal(v) ? v : 0.0;
}
} // namespace

void BrindlemorrowAudioProcessor::designPeakFilter(int slot, int channel, double sampleRate,
                                                   double frequencyHz, double gainDb,
                                                   double bandwidthOctaves) noexcept
{
    const double w0 = frequencyHz * twoPi / sampleRate;
    const double c = std::cos(w0);
    const double s = std::sin(w0);
    // A is the square root of the linear gain: 6 dB gives 10^0.15, about 1.413.
    const double A = std::pow(10.0, gainDb / 40.0);
    // When sin(w0) is within 1e-12 of zero, k falls back to 1, so w0 / s never divides by zero.
    const double k = std::abs(s) > 1e-12 ? w0 / s : 1.0;
    const double alpha = s * std::sinh(std::log(2.0) / 2.0 * bandwidthOctaves * k);

    const double a0 = 1.0 + alpha / A;
    // Each coefficient is scaled by 1/a0, which leaves the recursion with a leading coefficient of
    // 1.
    const double r = 1.0 / a0;
    const auto i = BiquadSlotTable::index(slot, channel);
    filterSlots.b0[i] = (1.0 + alpha * A) * r;
    filterSlots.b1[i] = -2.0 * c * r;
    filterSlots.b2[i] = (1.0 - alpha * A) * r;
    filterSlots.a1[i] = -2.0 * c * r;
    filterSlots.a2[i] = (1.0 - alpha / A) * r;
}

double BrindlemorrowAudioProcessor::processBiquadSample(int slot, int channel, double x) noexcept
{
    auto& t = filterSlots;
    const auto i = BiquadSlotTable::index(slot, channel);
    x = normalOrZero(x);

    double y = t.b1[i] * t.x1[i] + t.b0[i] * x + t.b2[i] * t.x2[i] - t.a1[i] * t.y1[i] - t.a2[i] * t.y2[i] +
               antiDenormalOffset;
    y = normalOrZero(y);
    // An output below 1e-8, about -160 dB, snaps to zero, so a decaying tail ends in exact
    // silence.
    if (std::abs(y) < 1e-8)
        y = 0.0;

    t.x2[i] = normalOrZero(t.x1[i]);
    t.y2[i] = normalOrZero(t.y1[i]);
    t.x1[i] = x;
    t.y1[i] = y;
    return y;
}

double BrindlemorrowAudioProcessor::computeCompressorGain(int slot, int channel, double x,
                                                          double& gainedSample, double sampleRate,
                                                          double attackMs, double releaseMs,
                                                          double thresholdDb, double ratio,
                                                          double kneeHalfWidthDb) noexcept
{
    // One-pole coefficients that close 99 % of the gap to a constant target in the given time.
    const double attack = std::exp(std::log(0.01) / (sampleRate * attackMs * 0.001));
    const double release = std::exp(std::log(0.01) / (sampleRate * releaseMs * 0.001));

    // Levels below 1e-8 clamp to -160 dB, which keeps log10 away from zero.
    const double level = std::abs(x) < 1e-8 ? -160.0 : 20.0 * std::log10(std::abs(x));

    const double T = thresholdDb;
    const double R = ratio;
    const double W = kneeHalfWidthDb;
    double shaped;
    if (level <= T - W)
    {
        shaped = level;
    }
    else if (level > T + W)
    {
        // With T = -20, R = 4 and a level of -8, shaped is -17, so the target is -9 dB.
        shaped = T + (level - T) / R;
    }
    else
    {
        const double intoKnee = level - T + W;
        // At level T-W this gives the level unchanged, and at T+W it gives T+W/R. That matches
        // both straight lines at the knee's edges.
        shaped = level + (1.0 / R - 1.0) * (intoKnee * intoKnee) / (4.0 * W);
    }
    const double target = shaped - level;

    double& g = filterSlots.smoothedGainDb[BiquadSlotTable::index(slot, channel)];
    // A target below the current gain asks for more reduction, so the attack coefficient applies;
    // otherwise the release coefficient applies.
    const double coefficient = g > target ? attack : release;
    g = target + (g - target) * coefficient;

    gainedSample = x * std::pow(10.0, g / 20.0);
    // The reduction is returned as a positive number of dB.
    return -g;
}
