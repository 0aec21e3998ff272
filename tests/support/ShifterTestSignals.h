#pragma once

#include "dsp/PitchShifter.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Signals and a block-wise driver shared by the pitch shifter's tests and benchmarks.
namespace shiftertest
{
constexpr double rate = 48000.0;
constexpr int frameSize = 2048;
constexpr int hop = 256;
constexpr int bins = frameSize / 2 + 1;

inline std::vector<float> sine(double frequency, double sampleRate, int length, float amplitude = 0.5f)
{
    std::vector<float> x(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        x[static_cast<size_t>(i)] =
            amplitude *
            static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * frequency * i / sampleRate));
    return x;
}

/** A voice that is already sounding at full gain with the given shift. */
inline FollowVoice soundingVoice(float shiftSemitones)
{
    FollowVoice v{};
    v.active = true;
    v.gain = 1.0f;
    v.shiftSemitones = shiftSemitones;
    return v;
}

/** Feeds input through process in blocks of blockSize and returns output channel 0. */
inline std::vector<float> render(PitchShifter& shifter, const std::vector<float>& input,
                                 std::vector<FollowVoice>& voices, int blockSize, int outputChannels = 2)
{
    const int length = static_cast<int>(input.size());
    std::vector<float> result(input.size(), 0.0f);
    juce::AudioBuffer<float> in(1, blockSize);
    juce::AudioBuffer<float> out(outputChannels, blockSize);
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min(blockSize, length - start);
        in.copyFrom(0, 0, input.data() + start, n);
        out.clear();
        shifter.process(in, out, voices, n);
        std::copy_n(out.getReadPointer(0), n, result.begin() + start);
    }
    return result;
}
} // namespace shiftertest
