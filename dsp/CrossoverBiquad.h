#pragma once

#include <cstddef>
#include <vector>

/** Coefficients of a second-order section, normalised so that a0 = 1. */
struct BiquadCoefficients
{
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

/** One second-order section in direct form I with per-channel histories; new coefficients either
    apply at once or glide linearly, one step per sample frame, shared by all channels. */
class CrossoverBiquad
{
public:
    /** Zeroes the histories of numChannels channels and stops any glide; the coefficients stay. */
    void prepare(int numChannels);

    /** Switches to the coefficients at once. */
    void setCoefficients(BiquadCoefficients newCoefficients) noexcept;

    /** Glides from the coefficients in use to the new ones over the given number of steps. */
    void rampTo(BiquadCoefficients newCoefficients, int samples) noexcept;

    /** Takes one glide step, if a glide is running. */
    void advanceGlide() noexcept;

    /** Filters one sample of a channel with the coefficients in use. */
    double processSample(int channel, double x) noexcept;

    /** One direct-form-I step on the given histories, for a double or a register of doubles: the
        arithmetic of processSample, added and subtracted left to right. */
    template <typename Value>
    static Value directFormStep(const BiquadCoefficients& k, Value x, Value& x1, Value& x2, Value& y1,
                                Value& y2) noexcept
    {
        const Value y = k.b1 * x1 + k.b0 * x + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    friend struct DspTestAccess;
    friend class MultibandSplitter; // filters two channels at once with the same arithmetic

    BiquadCoefficients coefficients;
    BiquadCoefficients target;
    BiquadCoefficients step;
    int rampRemaining = 0;
    std::vector<double> x1;
    std::vector<double> x2;
    std::vector<double> y1;
    std::vector<double> y2;
};
