#pragma once

/** One-pole high-pass at 80 Hz followed by a one-pole low-pass at 4000 Hz, in single precision, that
    keeps rumble and sibilance away from the pitch detector. */
class BandPassPreFilter
{
public:
    /** Sets both poles for the sample rate and clears the state. */
    void prepare(double sampleRate) noexcept;

    /** Filters numSamples samples from input into output; the state carries over between calls. */
    void process(const float* input, float* output, int numSamples) noexcept;

    /** The high-pass pole in use. */
    float getHighPassPole() const noexcept { return hpCoef; }

    /** The low-pass pole in use. */
    float getLowPassPole() const noexcept { return lpCoef; }

private:
    float hpOut = 0.0f;
    float lastInput = 0.0f;
    float lpOut = 0.0f;
    float hpCoef = 0.0f;
    float lpCoef = 0.0f;
};
