#include "PluginHost.h"

namespace brindlehost
{
DemoSignal::DemoSignal(double sampleRateToUse, double pitchToUse, juce::int64 lengthToUse)
    : sampleRate(sampleRateToUse), pitchHz(pitchToUse), length(lengthToUse)
{
}

juce::Result DemoSignal::read(juce::AudioBuffer<float>& block, int channels, int count)
{
    // A vowel-like tone: a few harmonics with falling weights, a gentle 5.5 Hz vibrato of +-20 cents,
    // and a 60 ms burst of high-passed noise (an "s") every 1.2 seconds. Made once, in the first
    // channel, for all of them.
    auto* first = block.getWritePointer(0);
    for (int i = 0; i < count; ++i, ++position)
    {
        const double t = static_cast<double>(position) / sampleRate;
        const double cents = 20.0 * std::sin(juce::MathConstants<double>::twoPi * 5.5 * t);
        const double frequency = pitchHz * std::pow(2.0, cents / 1200.0);
        phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;

        double tone = 0.0;
        for (int h = 1; h <= 6; ++h)
            tone += std::sin(phase * h) / (h * h);

        const float white = noise.nextFloat() * 2.0f - 1.0f;
        const float sibilant = white - previousNoise;
        previousNoise = white;
        const double burstPosition = std::fmod(t, 1.2);
        const float burst = burstPosition > 1.0 && burstPosition < 1.06 ? 0.25f * sibilant : 0.0f;

        first[i] = static_cast<float>(0.3 * tone) + burst;
    }
    for (int c = 1; c < channels; ++c)
        block.copyFrom(c, 0, block, 0, 0, count);
    return juce::Result::ok();
}

juce::AudioBuffer<float> makeDemoInput(double sampleRate, double seconds, double pitchHz, int channels)
{
    const int length = static_cast<int>(seconds * sampleRate);
    juce::AudioBuffer<float> buffer(channels, length);
    DemoSignal(sampleRate, pitchHz, length).read(buffer, channels, length);
    return buffer;
}
} // namespace brindlehost
