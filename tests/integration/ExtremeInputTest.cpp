// Extreme inputs through the built VST3 and VST 2 binaries: minutes of silence, full-scale squares, DC,
// denormal-sized values, infinities and NaN. While the input is finite the output is; after the input
// turns ordinary again the output is finite and back to its normal level within one second. (The dry
// part of the mix is the host's input as given, 1024 samples late, so while that is not finite, neither
// is the output.)

#include "PluginHost.h"
#include "support/PluginFormats.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
using integration::Format;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int second = static_cast<int>(rate);

/** A signal by sample index and channel. */
using Source = std::function<float(juce::int64, int)>;

struct Extreme
{
    const char* name;
    double seconds;
    Source sample;
};

const float infinity = std::numeric_limits<float>::infinity();
const float notANumber = std::numeric_limits<float>::quiet_NaN();

const Extreme extremes[] = {
    {"MinutesOfSilence", 120.0, [](juce::int64, int) { return 0.0f; }},
    {"FullScaleSquare", 5.0, [](juce::int64 i, int) { return (i / 240) % 2 == 0 ? 1.0f : -1.0f; }},
    {"NegativeDc", 5.0, [](juce::int64, int) { return -1.0f; }},
    {"Denormals", 5.0,
     [](juce::int64 i, int c)
     { return (i + c) % 2 == 0 ? 1.0e-40f : -3.0e-42f * static_cast<float>(i % 7); }},
    {"PositiveInfinity", 1.0, [](juce::int64, int) { return infinity; }},
    {"NegativeInfinityOnOneChannel", 1.0, [](juce::int64, int c) { return c == 0 ? -infinity : 0.1f; }},
    {"NaN", 1.0, [](juce::int64, int) { return notANumber; }},
    {"NaNBurstsInAVoice", 3.0,
     [](juce::int64 i, int)
     { return i % 1000 == 0 ? notANumber : 0.3f * std::sin(0.06f * static_cast<float>(i % 100000)); }},
};

void PrintTo(const Extreme& extreme, std::ostream* os)
{
    *os << extreme.name;
}

bool isFiniteInput(const Extreme& e)
{
    for (juce::int64 i = 0; i < 4800; ++i)
        for (int c = 0; c < 2; ++c)
            if (!std::isfinite(e.sample(i, c)))
                return false;
    return true;
}

/** Runs `count` samples of `source` through the prepared plug-in in blocks; `sink` sees each output block
    with the index of its first sample. */
void stream(juce::AudioPluginInstance& plugin, juce::int64 count, const Source& source,
            const std::function<void(const juce::AudioBuffer<float>&, juce::int64)>& sink)
{
    juce::AudioBuffer<float> block(2, blockSize);
    for (juce::int64 start = 0; start < count; start += blockSize)
    {
        const int length = static_cast<int>(std::min<juce::int64>(blockSize, count - start));
        block.setSize(2, length, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                block.setSample(c, i, source(start + i, c));
        brindlehost::processBlock(plugin, block, false);
        sink(block, start);
    }
}

/** What the output did in the ordinary stretch after the extreme one. */
struct Recovery
{
    juce::int64 lastNonFinite = -1;      // sample index within the ordinary stretch, -1 for none
    double sumOfSquares[2] = {0.0, 0.0}; // from one second on
};

/** Feeds a fresh instance `lead` (counting non-finite output samples while the input is finite), then
    three seconds of a sung-like voice; returns what the output did during the voice. */
Recovery run(const Format& format, const Extreme& lead, long& nonFiniteDuringFiniteLead)
{
    juce::String error;
    auto plugin = brindlehost::loadPlugin(juce::File(format.path), rate, blockSize, error);
    EXPECT_NE(plugin, nullptr) << error;
    Recovery recovery;
    if (plugin == nullptr)
        return recovery;
    plugin->prepareToPlay(rate, blockSize);

    const bool finiteLead = isFiniteInput(lead);
    nonFiniteDuringFiniteLead = 0;
    stream(*plugin, static_cast<juce::int64>(lead.seconds * rate), lead.sample,
           [&](const juce::AudioBuffer<float>& out, juce::int64)
           {
               if (!finiteLead)
                   return;
               for (int c = 0; c < 2; ++c)
                   for (int i = 0; i < out.getNumSamples(); ++i)
                       nonFiniteDuringFiniteLead += std::isfinite(out.getSample(c, i)) ? 0 : 1;
           });

    const auto voice = brindlehost::makeDemoInput(rate, 3.0, 452.0, 2);
    stream(
        *plugin, voice.getNumSamples(),
        [&](juce::int64 i, int c) { return voice.getSample(c, static_cast<int>(i)); },
        [&](const juce::AudioBuffer<float>& out, juce::int64 start)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < out.getNumSamples(); ++i)
                {
                    const float y = out.getSample(c, i);
                    if (!std::isfinite(y))
                        recovery.lastNonFinite = start + i;
                    else if (start + i >= second)
                        recovery.sumOfSquares[c] += static_cast<double>(y) * y;
                }
        });
    plugin->releaseResources();
    return recovery;
}

class ExtremeInput : public testing::TestWithParam<std::tuple<Format, Extreme>>
{
};

class HugeInput : public testing::TestWithParam<Format>
{
};
} // namespace

TEST_P(ExtremeInput, OutputIsFiniteAndBackToNormalWithinOneSecond)
{
    const auto& [format, extreme] = GetParam();

    long nonFiniteDuringLead = 0;
    const auto recovery = run(format, extreme, nonFiniteDuringLead);
    // The same voice after one second of silence shows the normal level.
    long unused = 0;
    const Extreme oneSecondOfSilence{"Silence", 1.0, [](juce::int64, int) { return 0.0f; }};
    const auto normal = run(format, oneSecondOfSilence, unused);

    EXPECT_EQ(nonFiniteDuringLead, 0) << "non-finite output while the input was finite";
    EXPECT_LT(recovery.lastNonFinite, second) << "non-finite output more than a second after ordinary input";
    for (int c = 0; c < 2; ++c)
    {
        ASSERT_GT(normal.sumOfSquares[c], 0.0);
        const double differenceDb = 10.0 * std::log10(recovery.sumOfSquares[c] / normal.sumOfSquares[c]);
        std::cout << extreme.name << " channel " << c << ": last non-finite sample " << recovery.lastNonFinite
                  << ", level after one second " << differenceDb << " dB from normal\n";
        EXPECT_LT(std::abs(differenceDb), 1.0) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Binaries, ExtremeInput,
    testing::Combine(testing::ValuesIn(integration::formats), testing::ValuesIn(extremes)),
    [](const auto& row)
    { return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name; });

TEST_P(HugeInput, DoesNotLeaveTheVoiceOnTheOldPitch)
{
    // A 220 Hz tone, a tenth of a second at 3e38, then 452 Hz: a second later the voice sits on 440 Hz.
    // At +6 dB the input gain carries the burst past the float range; at 0 dB it overflows inside the
    // pitch detector's filter. The voice is the difference between runs with and without it.
    const auto tone = [](double hz, juce::int64 i)
    {
        return 0.3f * static_cast<float>(
                          std::sin(juce::MathConstants<double>::twoPi * hz * static_cast<double>(i) / rate));
    };
    const Source input = [&](juce::int64 i, int)
    {
        if (i < second)
            return tone(220.0, i);
        if (i < second + 4800)
            return i % 7 < 4 ? 3.0e38f : -3.0e38f;
        return tone(452.0, i);
    };
    const juce::int64 length = 3 * second + 4800;
    const auto settled = static_cast<size_t>(2 * second + 4800);

    for (const float inputGain : {1.0f, 0.5f})
    {
        std::vector<float> voice(static_cast<size_t>(length));
        for (const float unison : {1.0f, 0.0f})
        {
            juce::String error;
            auto plugin = brindlehost::loadPlugin(juce::File(GetParam().path), rate, blockSize, error);
            ASSERT_NE(plugin, nullptr) << error;
            brindlehost::setParameter(*plugin, "input", inputGain);
            brindlehost::setParameter(*plugin, "unison", unison);
            brindlehost::pumpMessages(50);
            plugin->prepareToPlay(rate, blockSize);
            stream(*plugin, length, input,
                   [&](const juce::AudioBuffer<float>& out, juce::int64 start)
                   {
                       for (int i = 0; i < out.getNumSamples(); ++i)
                           voice[static_cast<size_t>(start + i)] +=
                               unison > 0.0f ? out.getSample(0, i) : -out.getSample(0, i);
                   });
            plugin->releaseResources();
        }
        const double hz = dominantFrequency(voice, settled, rate);
        EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 5.0) << "input " << inputGain << ": voice at " << hz;
    }
}

INSTANTIATE_TEST_SUITE_P(Binaries, HugeInput, testing::ValuesIn(integration::formats),
                         [](const auto& row) { return std::string(row.param.name); });
