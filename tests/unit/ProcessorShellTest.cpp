/*
 * Checks the processor's host-facing shell. This covers its fixed answers to the framework, its
 * freshly constructed state, the bus-layout rule, a single latency notice on preparation, and the
 * double-precision entry path with its float scratch buffer. The last test checks that each
 * processor starts its own update thread and that destruction completes for many processors at
 * once.
 */
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

using Access = BrindlemorrowAudioProcessorTestAccess;

TEST(ProcessorShell, FixedAnswersToTheFramework)
{
    BrindlemorrowAudioProcessor p;
    EXPECT_EQ(p.getName(), "Brindlemorrow");
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "");
    EXPECT_EQ(p.getProgramName(5), "");
    // Program changes and renames are ignored: the processor keeps a single program, 0, with an
    // empty name.
    p.setCurrentProgram(3);
    p.changeProgramName(0, "renamed");
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "");
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_TRUE(p.supportsDoublePrecisionProcessing());
}

TEST(ProcessorShell, FreshlyConstructedState)
{
    BrindlemorrowAudioProcessor p;
    EXPECT_EQ(p.deEssReductionDb.load(), 0.0);
    EXPECT_EQ(p.compReductionDb.load(), 0.0);
    EXPECT_FALSE(p.cpuOverloaded.load());
    EXPECT_EQ(Access::detectedPitchHz(p), 261.63f);
    EXPECT_EQ(Access::smoothedPitchHz(p), 261.63f);
    EXPECT_FALSE(Access::hasPitch(p));
    EXPECT_EQ(Access::delaySamples(p), 0);
    EXPECT_TRUE(Access::threadsStarted(p));

    // These defaults are listed in the order parameterPointers returns them, and each is checked
    // against the loaded value.
    const float defaults[] = {1.0f, 0.0f, 0.0f, 0.5f, 0.3f, 0.5f, 0.5f, 0.5f};
    const auto pointers = Access::parameterPointers(p);
    for (size_t i = 0; i < pointers.size(); ++i)
    {
        ASSERT_NE(pointers[i], nullptr) << i;
        EXPECT_EQ(pointers[i]->load(), defaults[i]) << i;
    }

    const auto buses = p.getBusesLayout();
    EXPECT_EQ(buses.getMainInputChannelSet(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(buses.getMainOutputChannelSet(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
}

TEST(ProcessorShell, BusRuleLooksOnlyAtTheMainOutput)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool hasOutputBus;
        bool accepted;
    };
    // From these cases, mono or stereo output is accepted with any input, even a disabled one;
    // 5.1, disabled or missing output is rejected.
    const Case cases[] = {
        {Set::stereo(), Set::stereo(), true, true},
        {Set::mono(), Set::stereo(), true, true},
        {Set::stereo(), Set::mono(), true, true},
        {Set::disabled(), Set::stereo(), true, true},
        {Set::stereo(), Set::create5point1(), true, false},
        {Set::mono(), Set::disabled(), true, false},
        {Set::stereo(), {}, false, false},
    };

    BrindlemorrowAudioProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        if (c.hasOutputBus)
            layout.outputBuses.add(c.out);
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST(ProcessorShell, PreparationReportsTheFixedLatencyOnce)
{
    struct LatencyCounter : juce::AudioProcessorListener
    {
        int notices = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& d) override
        {
            notices += d.latencyChanged ? 1 : 0;
        }
    } counter;

    BrindlemorrowAudioProcessor p;
    p.addListener(&counter);
    p.prepareToPlay(44100.0, 512);
    EXPECT_EQ(p.getLatencySamples(), 1024);
    EXPECT_EQ(Access::delaySamples(p), 1024);
    // The second prepare uses the same rate and block size, so the 1024-sample latency must not be
    // reported a second time.
    p.prepareToPlay(44100.0, 512);
    EXPECT_EQ(counter.notices, 1);
    p.removeListener(&counter);
}

namespace
{
juce::AudioBuffer<float> rampBlock(int channels, int samples)
{
    juce::AudioBuffer<float> b(channels, samples);
    // Despite the helper's name, each channel holds a half-amplitude sine, with channel c
    // advancing 0.01·(c+1) radians per sample.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample(c, i, std::sin(0.01f * static_cast<float>(i * (c + 1))) * 0.5f);
    return b;
}
} // namespace

TEST(ProcessorShell, DoubleEntryMatchesFloatEntryRoundedToFloat)
{
    BrindlemorrowAudioProcessor single, wide;
    single.prepareToPlay(48000.0, 256);
    wide.prepareToPlay(48000.0, 256);
    juce::MidiBuffer midi;

    // Eight blocks run in a row, so state carried between blocks must also agree between the two
    // paths.
    for (int block = 0; block < 8; ++block)
    {
        auto f = rampBlock(2, 256);
        juce::AudioBuffer<double> d(2, 256);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                d.setSample(c, i, static_cast<double>(f.getSample(c, i)) * (1.0 + 1e-12)); // rounds back to f

        single.processBlock(f, midi);
        wide.processBlock(d, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(static_cast<double>(f.getSample(c, i)), d.getSample(c, i))
                    << block << " " << c << " " << i;
    }
}

TEST(ProcessorShell, DoubleEntryScratchBufferFollowsTheBlockShape)
{
    BrindlemorrowAudioProcessor p;
    p.prepareToPlay(48000.0, 512);
    juce::MidiBuffer midi;
    auto& scratch = Access::scratchBuffer(p);

    juce::AudioBuffer<double> full(2, 512);
    full.clear();
    p.processBlock(full, midi);
    EXPECT_EQ(scratch.getNumChannels(), 2);
    EXPECT_EQ(scratch.getNumSamples(), 512);
    // The storage address is kept so that later blocks can show the allocation is reused.
    const float* storage = scratch.getReadPointer(0);

    juce::AudioBuffer<double> smaller(1, 100);
    smaller.clear();
    p.processBlock(smaller, midi);
    EXPECT_EQ(scratch.getNumChannels(), 1);
    EXPECT_EQ(scratch.getNumSamples(), 100);
    // Channel data starts after a table of channel pointers, so it moves by a few bytes within the
    // same allocation when the channel count changes.
    EXPECT_LT(std::abs(scratch.getReadPointer(0) - storage), 16) << "shrinking must reuse the allocation";

    // A block longer than prepared is converted a prepared piece at a time, in the same allocation.
    juce::AudioBuffer<double> larger(2, 2048);
    // A 2048-sample block is four times the prepared size, so it is handled in 512-sample pieces
    // and the scratch buffer stays at 512.
    larger.clear();
    p.processBlock(larger, midi);
    EXPECT_EQ(scratch.getNumChannels(), 2);
    EXPECT_EQ(scratch.getNumSamples(), 512);
    EXPECT_EQ(scratch.getReadPointer(0), storage);

    // A block with no channels leaves the scratch buffer with zero channels.
    juce::AudioBuffer<double> empty(0, 64);
    p.processBlock(empty, midi);
    EXPECT_EQ(scratch.getNumChannels(), 0);
}

TEST(ProcessorShell, ManyProcessorsStartAndJoinTheirOwnUpdateThreads)
{
    std::vector<std::unique_ptr<BrindlemorrowAudioProcessor>> processors;
    for (int i = 0; i < 8; ++i)
        processors.push_back(std::make_unique<BrindlemorrowAudioProcessor>());
    for (auto& p : processors)
        EXPECT_TRUE(Access::threadsStarted(*p));
    // The test can only finish if every destructor returns, which means each one joins its own
    // thread.
    processors.clear(); // each destructor joins its own thread
}
