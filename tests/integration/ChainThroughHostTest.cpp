/*
 * Loads the built VST3 and VST2 binaries through the brindlehost helpers and checks each one the
 * same way: the dry path and the processed path run exactly 1024 samples late, the unison voice
 * lands on 440 Hz for a 452 Hz tone, a restored state acts from the next block, and leaving the
 * host's bypass resumes as if no bypass had happened. Every test gets fresh instances from load(),
 * which sets parameters and pumps messages before returning. Rendering then goes either through
 * render with RenderOptions or block by block through processBlock.
 */
#include "PluginHost.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>

namespace
{
struct Binary
{
    const char* name;
    const char* path;
};

// Lets gtest print a parameter row by the binary's name in failure messages.
void PrintTo(const Binary& binary, std::ostream* os)
{
    *os << binary.name;
}

const Binary binaries[] = {{"VST3", BRINDLEMORROW_VST3_PATH}, {"VST2", BRINDLEMORROW_VST2_PATH}};
constexpr double rate = 48000.0;

class ChainThroughHost : public testing::TestWithParam<Binary>
{
protected:
    // On a failed load this records a non-fatal failure and returns null, so callers can still
    // ASSERT_NE. Parameters are set only on a loaded instance, then messages are pumped before the
    // instance is used.
    std::unique_ptr<juce::AudioPluginInstance>
    load(std::initializer_list<std::pair<const char*, float>> values)
    {
        juce::String error;
        auto plugin = brindlehost::loadPlugin(juce::File(GetParam().path), rate, 256, error);
        EXPECT_NE(plugin, nullptr) << error;
        if (plugin != nullptr)
            for (const auto& [id, value] : values)
                brindlehost::setParameter(*plugin, id, value);
        brindlehost::pumpMessages(50);
        return plugin;
    }

    // Copies one channel into a vector so that EXPECT_EQ compares whole channels sample for
    // sample, with no tolerance.
    static std::vector<float> channel(const juce::AudioBuffer<float>& b, int c)
    {
        return {b.getReadPointer(c), b.getReadPointer(c) + b.getNumSamples()};
    }
};

brindlehost::RenderOptions options256()
{
    brindlehost::RenderOptions options;
    options.sampleRate = rate;
    options.blockSize = 256;
    return options;
}
} // namespace

TEST_P(ChainThroughHost, SwitchedOffOrBypassedTheOutputIsTheInputExactly1024SamplesLate)
{
    // The host delays every other track by the reported latency, so the dry signal must be as late.
    const auto input = brindlehost::makeDemoInput(rate, 2.0, 330.0, 2);
    struct Case
    {
        const char* name;
        float enable;
        bool bypassed, doublePrecision;
    };
    // Two ways to get a dry output: the plug-in's own enable switched off, or the host bypassing a
    // plug-in that is switched on. Each way runs in single and in double precision.
    const Case cases[] = {{"switched off", 0.0f, false, false},
                          {"switched off, double", 0.0f, false, true},
                          {"host bypass", 1.0f, true, false},
                          {"host bypass, double", 1.0f, true, true}};
    for (const auto& c : cases)
    {
        // De-esser, compressor and unison are turned fully up, so any processed signal leaking
        // into the dry output would break exact equality.
        auto plugin = load({{"enable", c.enable}, {"deess", 1.0f}, {"comp", 1.0f}, {"unison", 1.0f}});
        ASSERT_NE(plugin, nullptr);
        auto options = options256();
        if (c.bypassed)
            options.bypassThroughout();
        options.doublePrecision = c.doublePrecision;
        const auto output = brindlehost::render(*plugin, input, options);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto expected = channel(input, ch);
            // Shifts the input 1024 samples later at the same length: prepend 1024 zeros, then
            // drop the last 1024, so input sample 0 is expected at output sample 1024.
            expected.insert(expected.begin(), 1024, 0.0f);
            expected.resize(expected.size() - 1024);
            EXPECT_EQ(channel(output, ch), expected) << c.name << ", channel " << ch;
        }
    }
}

TEST_P(ChainThroughHost, ProcessedSignalIs1024SamplesLate)
{
    auto plugin = load({{"unison", 0.0f}});
    ASSERT_NE(plugin, nullptr);
    juce::AudioBuffer<float> impulse(2, 8192);
    impulse.clear();
    // The impulse sits at sample 1000, so with a 1024-sample latency its first output lands at
    // 2024. Samples 0 to 2023 must be exactly zero.
    impulse.setSample(0, 1000, 0.5f);
    impulse.setSample(1, 1000, 0.5f);
    const auto output = brindlehost::render(*plugin, impulse, options256());
    for (int i = 0; i < 2024; ++i)
        ASSERT_EQ(output.getSample(0, i), 0.0f) << i;
    EXPECT_NE(output.getSample(0, 2024), 0.0f);
}

TEST_P(ChainThroughHost, A452HzVoiceGetsA440HzUnisonVoice)
{
    // A steady sung tone: the two renders differ only by the unison voice.
    const auto input = brindlehost::makeDemoInput(rate, 2.0, 452.0, 2);
    auto withVoice = load({{"unison", 1.0f}});
    auto without = load({{"unison", 0.0f}});
    ASSERT_NE(withVoice, nullptr);
    ASSERT_NE(without, nullptr);
    const auto a = brindlehost::render(*withVoice, input, options256());
    const auto b = brindlehost::render(*without, input, options256());

    // The renders differ only by the unison voice, so subtracting them sample by sample leaves
    // that voice alone on channel 0.
    std::vector<float> voice(static_cast<size_t>(a.getNumSamples()));
    for (int i = 0; i < a.getNumSamples(); ++i)
        voice[static_cast<size_t>(i)] = a.getSample(0, i) - b.getSample(0, i);
    const double hz = dominantFrequency(voice, 48000, rate);
    // The offset from 440 Hz in cents is 1200·log2(hz/440). For example, 446 Hz gives about 23
    // cents, inside the 25-cent tolerance.
    EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 25.0) << hz; // the demo tone carries vibrato
}

TEST_P(ChainThroughHost, StateRestoredMidStreamActsFromTheNextBlock)
{
    auto source = load({{"main", 1.0f}});
    ASSERT_NE(source, nullptr);
    juce::MemoryBlock louder;
    source->getStateInformation(louder);

    auto plain = load({});
    auto restored = load({});
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(restored, nullptr);
    // The loop below calls processBlock directly instead of render, so both instances are prepared
    // here by hand.
    for (auto* p : {plain.get(), restored.get()})
    {
        p->setRateAndBufferSizeDetails(rate, 256);
        p->prepareToPlay(rate, 256);
    }

    const auto input = brindlehost::makeDemoInput(rate, 1.0, 300.0, 2);
    juce::AudioBuffer<float> x(2, 256), y(2, 256);
    // Only whole 256-sample blocks are run: one second at 48 kHz gives 187 blocks, and the last
    // 128 samples are dropped.
    for (int block = 0; block * 256 + 256 <= input.getNumSamples(); ++block)
    {
        // The state is restored before block 120 is processed. So blocks 0 to 119 must match
        // exactly, and block 120 must already differ.
        if (block == 120)
            restored->setStateInformation(louder.getData(), static_cast<int>(louder.getSize()));
        for (int c = 0; c < 2; ++c)
        {
            x.copyFrom(c, 0, input, c, block * 256, 256);
            y.copyFrom(c, 0, input, c, block * 256, 256);
        }
        brindlehost::processBlock(*plain, x, false);
        brindlehost::processBlock(*restored, y, false);
        const auto diff = [&]
        {
            float largest = 0.0f;
            for (int i = 0; i < 256; ++i)
                largest = std::max(largest, std::abs(x.getSample(0, i) - y.getSample(0, i)));
            return largest;
        }();
        // Blocks after 120 are not compared; only the block right after the restore matters here.
        if (block < 120)
        {
            ASSERT_EQ(diff, 0.0f) << block;
        }
        else if (block == 120)
        {
            EXPECT_GT(diff, 0.01f) << "the output gain applies to the block right after the restore";
        }
    }
    EXPECT_NEAR(brindlehost::getParameter(*restored, "main"), 1.0f, 1e-6f);
}

TEST_P(ChainThroughHost, LeavingTheHostsBypassGoesOnAsIfItHadNeverBeenBypassed)
{
    // A second of tone then silence, bypassed from 1 s to 2 s: nothing of the tone may come back when
    // the bypass ends. And a sung voice with the unison voice running, bypassed for a while: after the
    // bypass the output is that of a run that was never bypassed, sample for sample. In between, the
    // input 1024 samples late.
    juce::AudioBuffer<float> toneThenSilence(2, 3 * 48000);
    toneThenSilence.clear();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 48000; ++i)
            toneThenSilence.setSample(ch, i,
                                      0.3f * std::sin(juce::MathConstants<float>::twoPi * 300.0f *
                                                      static_cast<float>(i) / 48000.0f));
    const auto sung = brindlehost::makeDemoInput(rate, 3.0, 230.0, 2);
    struct Case
    {
        const char* name;
        const juce::AudioBuffer<float>& input;
        float unison;
        bool doublePrecision;
        int block;
        double fromSeconds, untilSeconds;
    };
    // Block sizes and bypass spans vary, so the span start and end fall both on and off block
    // boundaries.
    const Case cases[] = {
        {"tone, then silence", toneThenSilence, 0.0f, false, 512, 1.0, 2.0},
        {"tone, then silence, double", toneThenSilence, 0.0f, true, 512, 1.0, 2.0},
        {"sung, voice on", sung, 1.0f, false, 256, 0.8, 1.7},
        {"sung, voice on, double", sung, 1.0f, true, 128, 1.2, 1.25},
    };
    for (const auto& c : cases)
    {
        auto bypassedOnce = load({{"unison", c.unison}, {"deess", 0.4f}, {"comp", 0.6f}});
        auto neverBypassed = load({{"unison", c.unison}, {"deess", 0.4f}, {"comp", 0.6f}});
        ASSERT_NE(bypassedOnce, nullptr);
        ASSERT_NE(neverBypassed, nullptr);
        auto options = options256();
        options.blockSize = c.block;
        options.doublePrecision = c.doublePrecision;
        const auto reference = brindlehost::render(*neverBypassed, c.input, options);
        options.bypassFrom = juce::roundToInt(c.fromSeconds * rate);
        options.bypassUntil = juce::roundToInt(c.untilSeconds * rate);
        const auto output = brindlehost::render(*bypassedOnce, c.input, options);

        // The blocks that start within the span are bypassed.
        const int bypassStart = (static_cast<int>(options.bypassFrom) + c.block - 1) / c.block * c.block;
        const int bypassEnd = (static_cast<int>(options.bypassUntil) + c.block - 1) / c.block * c.block;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto out = channel(output, ch), expected = channel(reference, ch),
                       in = channel(c.input, ch);
            const auto span = [](const std::vector<float>& x, int from, int to)
            { return std::vector<float>(x.begin() + from, x.begin() + to); };
            EXPECT_EQ(span(out, 0, bypassStart), span(expected, 0, bypassStart)) << c.name;
            // While bypassed, the output must equal the input from 1024 samples earlier. Here
            // bypassStart is always above 1024, so the index stays in range.
            EXPECT_EQ(span(out, bypassStart, bypassEnd), span(in, bypassStart - 1024, bypassEnd - 1024))
                << c.name << ", channel " << ch << ": while bypassed, the input 1024 samples late";
            EXPECT_EQ(span(out, bypassEnd, static_cast<int>(out.size())),
                      span(expected, bypassEnd, static_cast<int>(out.size())))
                << c.name << ", channel " << ch << ": after the bypass";
        }
        if (c.unison == 0.0f)
        {
            // The tone ends at one second and the bypass ends after that, so every channel from
            // bypassEnd on must be silent to within 1e-6.
            EXPECT_LT(output.getMagnitude(bypassEnd, output.getNumSamples() - bypassEnd), 1e-6f)
                << c.name << ": the tone ended a second before the bypass did";
        }
        else
        {
            // With the voice on, the output right after the bypass must still carry signal, with
            // an rms above 0.01 over the 24000 samples from bypassEnd.
            EXPECT_GT(rms(channel(output, 0), static_cast<size_t>(bypassEnd), 24000), 0.01) << c.name;
        }
    }
}

// Names each instantiated case after its binary, such as "VST3" or "VST2".
INSTANTIATE_TEST_SUITE_P(Binaries, ChainThroughHost, testing::ValuesIn(binaries),
                         [](const auto& row) { return std::string(row.param.name); });
