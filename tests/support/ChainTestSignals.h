#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>

// Input for the whole chain, shared by the golden-output tests and the processor benchmarks. It is built
// from additions and multiplications alone (no library sine or exponential), so it comes out bit for
// bit the same whatever maths library the machine has, and a golden table depends on the chain alone.
namespace chaintest
{
constexpr double twoPi = 6.283185307179586;
constexpr double halfPi = 1.5707963267948966;

/** Sine of a phase in radians: reduced to [-pi/2, pi/2], then a Taylor polynomial (error below 1e-9). */
inline double portableSine(double phase)
{
    double x = phase - std::nearbyint(phase / twoPi) * twoPi;
    if (x > halfPi)
        x = 2.0 * halfPi - x;
    else if (x < -halfPi)
        x = -2.0 * halfPi - x;
    const double x2 = x * x;
    double sum = 1.0 / 6227020800.0;
    for (const double factorial : {39916800.0, 362880.0, 5040.0, 120.0, 6.0})
        sum = 1.0 / factorial - x2 * sum;
    return x * (1.0 - x2 * sum);
}

/** Repeatable white noise in [-1, 1). */
class Noise
{
public:
    explicit Noise(uint32_t seed) : state(seed) {}
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }

private:
    uint32_t state;
};

/** An oscillator whose phase advances by a frequency in Hz per sample. */
struct Phase
{
    double value = 0.0;
    double advance(double frequencyHz, double sampleRate)
    {
        value += twoPi * frequencyHz / sampleRate;
        if (value > twoPi)
            value -= twoPi;
        return value;
    }
};

/** A vowel-like sample: six harmonics with weights falling as 1/h². */
inline double vowel(double phase)
{
    double s = 0.0;
    for (int h = 1; h <= 6; ++h)
        s += portableSine(phase * h) / (h * h);
    return s;
}

// Where the parts of the golden input lie, in seconds.
constexpr double singingEnds = 1.4;
constexpr double silenceEnds = 1.8;
constexpr double loudEnds = 3.0;
constexpr double singingHz = 447.0; // 27 cents above A4: the voice corrects it to 440 Hz
constexpr double loudHz = 263.0;    // 9 cents above C4: the voice corrects it to 261.63 Hz

/** Stereo test input: a sung tone at 447 Hz with a 5.5 Hz vibrato of about ±15 cents and two 60 ms
    sibilant noise bursts (0.50 s and 1.00 s), then silence, then a loud tone near full scale at 263 Hz.
    The right channel is the left at 0.8 plus a little noise of its own. */
inline juce::AudioBuffer<float> makeChainInput(double sampleRate, double seconds = loudEnds)
{
    const int length = static_cast<int>(seconds * sampleRate);
    juce::AudioBuffer<float> buffer(2, length);
    Noise burstNoise(12345), rightNoise(777);
    Phase tone, vibrato;
    float previousWhite = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const float white = burstNoise.next();
        const float sibilant = white - previousWhite; // first difference: most energy high up
        previousWhite = white;

        double left = 0.0;
        if (t < singingEnds)
        {
            const double wobble = 0.0087 * portableSine(vibrato.advance(5.5, sampleRate));
            left = 0.3 * vowel(tone.advance(singingHz * (1.0 + wobble), sampleRate));
            const bool burst = (t >= 0.5 && t < 0.56) || (t >= 1.0 && t < 1.06);
            if (burst)
                left += 0.35 * sibilant;
        }
        else if (t >= silenceEnds)
        {
            const double phase = tone.advance(loudHz, sampleRate);
            left = 0.7 * portableSine(phase) + 0.25 * portableSine(2.0 * phase);
        }
        const auto l = static_cast<float>(left);
        buffer.setSample(0, i, l);
        buffer.setSample(1, i,
                         t < singingEnds || t >= silenceEnds ? 0.8f * l + 0.01f * rightNoise.next() : 0.0f);
    }
    return buffer;
}
} // namespace chaintest
