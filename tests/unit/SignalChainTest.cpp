/*
 * Drives the processor through host-style preparation and block loops and checks the whole signal
 * chain, mostly by exact sample comparison. The helpers build test tones, cut inputs into blocks
 * of fixed or random length, hand each block to processBlock or to a custom step, and collect the
 * output per channel; late() gives the dry signal the output must equal when the chain is off. The
 * tests cover buffer sizes after preparation, the 1024-sample latency, bypass and Enable
 * crossfades, channel layouts, the control pitch that steers the unison voice, meters, float and
 * double entries, processing without allocation, and recovery from non-finite, huge, channelless
 * and oversized blocks.
 */
#include "support/AllocationCounting.h"
#include "support/DspTestAccess.h"
#include "support/ProcessorTestAccess.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>

using Access = BrindlemorrowAudioProcessorTestAccess;
using Set = juce::AudioChannelSet;

namespace
{
/** Prepares as a host does: rate and block size first, then prepareToPlay. */
void prepare(BrindlemorrowAudioProcessor& p, double rate, int block, Set in = Set::stereo(),
             Set out = Set::stereo())
{
    // The layout is set before the rate so that prepareToPlay sees the channel counts the case
    // asks for. If the processor refuses the layout, the assert records a fatal failure and
    // returns from this helper only.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    ASSERT_TRUE(p.setBusesLayout(layout));
    p.setRateAndBufferSizeDetails(rate, block);
    p.prepareToPlay(rate, block);
}

void set(BrindlemorrowAudioProcessor& p, const char* id, float value)
{
    p.apvts.getParameter(id)->setValueNotifyingHost(value);
}

/** A vowel-like tone: harmonics with falling weights, optional vibrato in cents. */
std::vector<float> sungTone(double hz, double rate, int length, double vibratoCents = 0.0, float level = 0.3f)
{
    // The phase adds up the instantaneous frequency, so vibrato bends the pitch without phase
    // jumps. At 30 cents the frequency swings by a factor of 2^(±30/1200), about ±1.7 %. Harmonics
    // 1 to 5 are weighted 1/h²: 1, 1/4, 1/9, 1/16 and 1/25.
    std::vector<float> x(static_cast<size_t>(length));
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double cents = vibratoCents * std::sin(juce::MathConstants<double>::twoPi * 5.5 * i / rate);
        phase += juce::MathConstants<double>::twoPi * hz * std::pow(2.0, cents / 1200.0) / rate;
        double s = 0.0;
        for (int h = 1; h <= 5; ++h)
            s += std::sin(phase * h) / (h * h);
        x[static_cast<size_t>(i)] = static_cast<float>(level * s);
    }
    return x;
}

std::vector<float> sine(double hz, double rate, int length, float level)
{
    std::vector<float> x(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        x[static_cast<size_t>(i)] =
            level * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * hz * i / rate));
    return x;
}

/** One block's processing: the processor, the block and the block's index. */
using BlockStep = std::function<void(BrindlemorrowAudioProcessor&, juce::AudioBuffer<float>&, int)>;

/** Runs per-channel inputs through the processor in blocks of the lengths blockSize gives (at most
    maxBlock), each handed to step; returns the output channels. */
std::vector<std::vector<float>> runBlocks(BrindlemorrowAudioProcessor& p,
                                          const std::vector<std::vector<float>>& in, int maxBlock,
                                          const std::function<int(int)>& blockSize, const BlockStep& step)
{
    // The buffer has as many channels as the wider of the input and output sides, as a host passes
    // one buffer for both. Input channels past in.size() reuse the last vector, so one mono vector
    // feeds every input.
    const int channels = juce::jmax(p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    const int length = static_cast<int>(in[0].size());
    std::vector<std::vector<float>> out(static_cast<size_t>(p.getTotalNumOutputChannels()),
                                        std::vector<float>(static_cast<size_t>(length)));
    juce::AudioBuffer<float> buffer(channels, maxBlock);
    for (int start = 0, index = 0; start < length; ++index)
    {
        // The last block is cut to what remains. For example, 12000 samples in blocks of 512 end
        // with a block of 224.
        const int count = juce::jmin(blockSize(index), length - start);
        // Because maxBlock samples were allocated up front, avoidReallocating lets each block
        // shrink or grow back to count without a new allocation. The old contents need not be
        // kept, since every sample is written just below.
        buffer.setSize(channels, count, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i)
                buffer.setSample(c, i,
                                 c < p.getTotalNumInputChannels()
                                     ? in[static_cast<size_t>(juce::jmin(c, static_cast<int>(in.size()) - 1))]
                                         [static_cast<size_t>(start + i)]
                                     : 12345.0f); // outputs without an input must not leak into the result
        step(p, buffer, index);
        for (size_t c = 0; c < out.size(); ++c)
            for (int i = 0; i < count; ++i)
                out[c][static_cast<size_t>(start + i)] = buffer.getSample(static_cast<int>(c), i);
        start += count;
    }
    return out;
}

/** Runs per-channel inputs through the processor in blocks; returns the output channels. */
std::vector<std::vector<float>> run(BrindlemorrowAudioProcessor& p, const std::vector<std::vector<float>>& in,
                                    int block, const std::function<void(int)>& beforeBlock = {})
{
    // Every block has the same length. beforeBlock runs before the block is processed, so a
    // parameter change lands at the start of that block.
    return runBlocks(
        p, in, block, [block](int) { return block; },
        [&](BrindlemorrowAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int index)
        {
            if (beforeBlock)
                beforeBlock(index);
            juce::MidiBuffer midi;
            processor.processBlock(buffer, midi);
        });
}

/** The input as the dry side of the output has it: 1024 samples late, silent before. */
std::vector<float> late(const std::vector<float>& x)
{
    // Copies all but the last 1024 samples 1024 places later, so the expectation keeps the input's
    // length. x must hold at least 1024 samples.
    std::vector<float> y(x.size(), 0.0f);
    std::copy(x.begin(), x.end() - 1024, y.begin() + 1024);
    return y;
}

std::vector<float> difference(const std::vector<float>& a, const std::vector<float>& b)
{
    // b must be at least as long as a. The result is as long as a.
    std::vector<float> d(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];
    return d;
}
} // namespace

TEST(Preparation, BuffersAndStateFollowTheLayoutAndBlockSize)
{
    struct Case
    {
        const char* name;
        Set in;
        int delayChannels, bufferChannels;
    };
    // Mono or absent input still gets two-channel scratch and band buffers, while the delay line
    // has one channel per input channel, or one when there is no input.
    const Case cases[] = {
        {"stereo in", Set::stereo(), 2, 2},
        {"mono in", Set::mono(), 1, 2},
        {"no input", Set::disabled(), 1, 2},
    };
    for (const auto& c : cases)
    {
        BrindlemorrowAudioProcessor p;
        prepare(p, 44100.0, 512, c.in);
        EXPECT_EQ(Access::scratchBuffer(p).getNumChannels(), c.bufferChannels) << c.name;
        EXPECT_EQ(Access::scratchBuffer(p).getNumSamples(), 512) << c.name;
        EXPECT_EQ(Access::delayBuffer(p).getNumChannels(), c.delayChannels) << c.name;
        // 1536 is 1024 + 512: the dry delay plus one prepared block.
        EXPECT_EQ(Access::delayBuffer(p).getNumSamples(), 1536) << c.name;
        for (auto& band : Access::bandBuffers(p))
        {
            EXPECT_EQ(band.getNumChannels(), c.bufferChannels) << c.name;
            EXPECT_EQ(band.getNumSamples(), 512) << c.name;
        }
        EXPECT_EQ(DspTestAccess::windowSize(Access::pitchDetector(p)), 1103) << c.name;
    }

    BrindlemorrowAudioProcessor p;
    prepare(p, 44100.0, 512);
    auto& smoother = Access::enableSmoother(p);
    // The Enable smoother starts from 0 after preparation even though Enable defaults to on. The
    // ramp measured below therefore runs from 0 to 1.
    EXPECT_EQ(smoother.getCurrentValue(), 0.0f);
    smoother.setTargetValue(1.0f);
    int steps = 0;
    while (smoother.isSmoothing())
    {
        smoother.getNextValue();
        ++steps;
    }
    // 441 steps at 44.1 kHz is a ramp of 10 ms.
    EXPECT_EQ(steps, 441);

    // A smaller block size shrinks everything; the delay line is rebuilt at 1024 + B.
    prepare(p, 44100.0, 64);
    EXPECT_EQ(Access::scratchBuffer(p).getNumSamples(), 64);
    EXPECT_EQ(Access::delayBuffer(p).getNumSamples(), 1088);
    EXPECT_EQ(Access::bandBuffers(p)[0].getNumSamples(), 64);
}

TEST(Preparation, StartsEveryRunAfresh)
{
    BrindlemorrowAudioProcessor p;
    prepare(p, 48000.0, 256);
    set(p, "unison", 1.0f);
    // A second of a 220 Hz tone with unison fully up gives the detector a pitch and starts voice
    // 0, so the preparation below has state to clear.
    run(p, {sungTone(220.0, 48000.0, 48000)}, 256);
    ASSERT_TRUE(Access::hasPitch(p));
    ASSERT_TRUE(Access::voices(p)[0].active);
    const double meter = p.compReductionDb.load();

    prepare(p, 48000.0, 256);
    EXPECT_FALSE(Access::hasPitch(p));
    // Both pitches go back to 261.63 Hz, the value that maps the voice to note 60 in the
    // empty-block test.
    EXPECT_EQ(Access::detectedPitchHz(p), 261.63f);
    EXPECT_EQ(Access::smoothedPitchHz(p), 261.63f);
    EXPECT_FALSE(Access::voices(p)[0].active);
    // Taken over the whole delay line, the magnitude is zero only if every stored sample was
    // cleared.
    EXPECT_EQ(Access::delayBuffer(p).getMagnitude(0, Access::delayBuffer(p).getNumSamples()), 0.0f);
    EXPECT_EQ(p.compReductionDb.load(), meter) << "meters keep the last block's value";
}

TEST(SignalChain, SwitchedOffOrBypassedTheOutputIsTheDryInputExactly1024SamplesLate)
{
    // Every layout's channel rule, block lengths from 1 to longer than prepared, both precisions, and the
    // host's bypass alternating with the switched-off chain: always the input, bit for bit, 1024 late.
    constexpr double rate = 48000.0;
    const auto left = sungTone(300.0, rate, 12000, 30.0);
    const auto right = sine(1234.0, rate, 12000, 0.7f);
    // switchedOff uses processBlock with Enable off, bypassed uses the host's
    // processBlockBypassed, alternating uses bypass on even blocks and the switched-off chain on
    // odd ones, and doubleBypassed bypasses through the double entry.
    enum class Step
    {
        switchedOff,
        bypassed,
        alternating,
        doubleBypassed
    };
    struct Case
    {
        const char* name;
        Set in, out;
        int block; // 0: random lengths from 1 to the prepared size
        Step step;
    };
    const Case cases[] = {
        {"stereo, 1", Set::stereo(), Set::stereo(), 1, Step::switchedOff},
        {"stereo, 64", Set::stereo(), Set::stereo(), 64, Step::switchedOff},
        {"stereo, 512", Set::stereo(), Set::stereo(), 512, Step::switchedOff},
        {"stereo, random", Set::stereo(), Set::stereo(), 0, Step::switchedOff},
        {"stereo, longer than prepared", Set::stereo(), Set::stereo(), 700, Step::switchedOff},
        {"mono in, stereo out, 64", Set::mono(), Set::stereo(), 64, Step::switchedOff},
        {"stereo in, mono out, random", Set::stereo(), Set::mono(), 0, Step::switchedOff},
        {"bypassed, stereo, random", Set::stereo(), Set::stereo(), 0, Step::bypassed},
        {"bypassed, mono in, stereo out, 700", Set::mono(), Set::stereo(), 700, Step::bypassed},
        {"bypassed, stereo in, mono out, 64", Set::stereo(), Set::mono(), 64, Step::bypassed},
        {"bypass alternating with switched off, random", Set::stereo(), Set::stereo(), 0, Step::alternating},
        {"bypassed in double precision, 128", Set::stereo(), Set::stereo(), 128, Step::doubleBypassed},
    };
    for (const auto& c : cases)
    {
        BrindlemorrowAudioProcessor p;
        // A run before a new preparation: the dry side must start silent again.
        prepare(p, rate, 512, c.in, c.out);
        run(p, {sine(500.0, rate, 3000, 0.5f)}, 512);
        prepare(p, rate, 512, c.in, c.out);
        set(p, "enable", 0.0f);
        set(p, "deess", 1.0f);
        set(p, "comp", 1.0f);
        set(p, "main", 1.0f);
        set(p, "unison", 1.0f);

        // The fixed seed gives the same random block lengths on every run.
        juce::Random lengths(3);
        juce::AudioBuffer<double> wide;
        const auto out = runBlocks(
            p, {left, right}, juce::jmax(512, c.block),
            [&](int) { return c.block > 0 ? c.block : 1 + lengths.nextInt(512); },
            [&](BrindlemorrowAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int index)
            {
                juce::MidiBuffer midi;
                const bool bypassed =
                    c.step == Step::bypassed || (c.step == Step::alternating && index % 2 == 0);
                if (c.step == Step::doubleBypassed)
                {
                    // The float block is widened to double, bypassed, and narrowed back. Float to
                    // double and back loses nothing, so the exact comparison still holds.
                    wide.makeCopyOf(buffer);
                    processor.processBlockBypassed(wide, midi);
                    buffer.makeCopyOf(wide);
                }
                else if (bypassed)
                    processor.processBlockBypassed(buffer, midi);
                else
                    processor.processBlock(buffer, midi);
            });

        // With a mono input both outputs must carry the left channel. With a mono output only
        // out[0] exists.
        const bool monoIn = c.in == Set::mono();
        EXPECT_EQ(out[0], late(left)) << c.name;
        if (out.size() > 1)
        {
            EXPECT_EQ(out[1], late(monoIn ? left : right)) << c.name;
        }
    }
}

TEST(SignalChain, LeavingTheHostsBypassGoesOnAsIfItHadNeverBeenBypassed)
{
    // A sung voice with the unison voice running, bypassed by the host for a stretch of blocks: the
    // bypassed blocks are the input 1024 samples late, and every block after them is what a run that was
    // never bypassed gives, also when Enable was switched during the bypass (its crossfade runs on
    // unheard, so a switch left off, or made in the last bypassed block, is already fading when the bypass
    // ends) or the blocks are longer than prepared.
    constexpr double rate = 48000.0;
    const auto left = sungTone(230.0, rate, 96000, 30.0);
    const auto right = sine(3300.0, rate, 96000, 0.2f);
    struct Case
    {
        const char* name;
        bool doublePrecision;
        int block; // 0: random lengths from 1 to the prepared size
        int firstBypassed, lastBypassed;
        int enableOffAt = -1, enableOnAt = -1; // block indices; -1: never
    };
    const Case cases[] = {
        {"float, 256", false, 256, 60, 150},
        {"double, 256", true, 256, 60, 150},
        {"float, random", false, 0, 100, 230},
        {"double, longer than prepared", true, 700, 20, 40},
        {"float, Enable switched off and on while bypassed", false, 256, 60, 150, 70, 149},
        {"float, Enable switched off while bypassed and left off", false, 256, 60, 150, 70},
        {"double, Enable switched off in the last bypassed block", true, 256, 60, 150, 150},
        {"double, a single bypassed block", true, 128, 300, 300},
    };
    for (const auto& c : cases)
    {
        // Both processors get the same settings, the same block lengths and the same Enable
        // switches. Only one of them takes the host's bypass, so any difference after the bypass
        // can come only from the bypass.
        BrindlemorrowAudioProcessor bypassedOnce, neverBypassed;
        for (auto* p : {&bypassedOnce, &neverBypassed})
        {
            prepare(*p, rate, 512);
            set(*p, "unison", 1.0f);
            set(*p, "deess", 0.6f);
            set(*p, "comp", 0.7f);
        }
        juce::Random lengths(11);
        std::vector<int> blockLengths;
        // Lengths are drawn once and kept by index. Both runs and the sums below then see the same
        // cuts, even though the generator is shared and called lazily.
        const auto blockSize = [&](int index)
        {
            while (static_cast<int>(blockLengths.size()) <= index)
                blockLengths.push_back(c.block > 0 ? c.block : 1 + lengths.nextInt(512));
            return blockLengths[static_cast<size_t>(index)];
        };
        // Builds the per-block step. The Enable switch happens at the same block in both runs;
        // only the bypass depends on mayBypass.
        const auto step = [&](bool mayBypass)
        {
            return
                [&c, mayBypass](BrindlemorrowAudioProcessor& p, juce::AudioBuffer<float>& buffer, int index)
            {
                const bool bypassed = mayBypass && index >= c.firstBypassed && index <= c.lastBypassed;
                if (index == c.enableOffAt || index == c.enableOnAt)
                    set(p, "enable", index == c.enableOffAt ? 0.0f : 1.0f);
                juce::MidiBuffer midi;
                if (c.doublePrecision)
                {
                    juce::AudioBuffer<double> wide;
                    wide.makeCopyOf(buffer);
                    bypassed ? p.processBlockBypassed(wide, midi) : p.processBlock(wide, midi);
                    buffer.makeCopyOf(wide);
                }
                else
                    bypassed ? p.processBlockBypassed(buffer, midi) : p.processBlock(buffer, midi);
            };
        };
        const auto expected = runBlocks(neverBypassed, {left, right}, 700, blockSize, step(false));
        const auto out = runBlocks(bypassedOnce, {left, right}, 700, blockSize, step(true));

        // Sums block lengths up to the last bypassed block. Blocks before the first bypassed one
        // give the first bypassed sample; the rest give the length of the bypass, which is then
        // turned into its end. With 256-sample blocks bypassed from 60 to 150, that is samples
        // 15360 up to 38656.
        size_t bypassStart = 0, bypassEnd = 0;
        for (int index = 0; index <= c.lastBypassed; ++index)
            (index < c.firstBypassed ? bypassStart : bypassEnd) += static_cast<size_t>(blockSize(index));
        bypassEnd += bypassStart;
        const std::vector<float> lateInput[] = {late(left), late(right)};
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto span = [](const std::vector<float>& x, size_t from, size_t to) {
                return std::vector<float>(x.begin() + static_cast<long>(from),
                                          x.begin() + static_cast<long>(to));
            };
            ASSERT_GT(out[ch].size(), bypassEnd) << c.name;
            EXPECT_EQ(span(out[ch], bypassStart, bypassEnd), span(lateInput[ch], bypassStart, bypassEnd))
                << c.name << ", channel " << ch << ": bypassed";
            // After the bypass the output must equal the never-bypassed run bit for bit, all the
            // way to the end.
            EXPECT_EQ(span(out[ch], bypassEnd, out[ch].size()), span(expected[ch], bypassEnd, out[ch].size()))
                << c.name << ", channel " << ch << ": after the bypass";
        }
        // The voice is still running after the bypass, so the equality above covers the voice as
        // well.
        EXPECT_TRUE(Access::voices(bypassedOnce)[0].active) << c.name;
    }
}

TEST(SignalChain, ProcessedPathArrivesExactly1024SamplesLate)
{
    BrindlemorrowAudioProcessor p;
    prepare(p, 48000.0, 256);
    set(p, "unison", 0.0f);
    std::vector<float> impulse(8192, 0.0f);
    impulse[1000] = 0.5f; // after the 10 ms fade from the dry side
    const auto out = run(p, {impulse}, 256);
    // 2024 is 1000 + 1024. Nothing may come out before the impulse's delayed arrival, and the
    // impulse must be there at exactly that sample.
    for (size_t i = 0; i < 2024; ++i)
        ASSERT_EQ(out[0][i], 0.0f) << i;
    EXPECT_NE(out[0][2024], 0.0f);
    // One input vector feeds both input channels, so the two processed channels must be identical.
    EXPECT_EQ(out[0], out[1]);
}

TEST(SignalChain, SwitchingEnableCrossfadesLinearlyOnAllChannels)
{
    constexpr double rate = 44100.0;
    constexpr int block = 256, switchBlock = 20;
    const auto left = sungTone(200.0, rate, 16384);
    const auto right = sine(700.0, rate, 16384, 0.4f);

    BrindlemorrowAudioProcessor alwaysOn, switched;
    prepare(alwaysOn, rate, block);
    prepare(switched, rate, block);
    const auto on = run(alwaysOn, {left, right}, block);
    const auto mixed = run(switched, {left, right}, block,
                           [&](int index)
                           {
                               if (index == switchBlock)
                                   set(switched, "enable", 0.0f);
                           });

    // Enable is switched off just before block 20 runs, so the fade starts at sample 5120.
    const int start = switchBlock * block;
    const std::vector<float> lateInput[] = {late(left), late(right)};
    for (size_t c = 0; c < 2; ++c)
    {
        const auto& dry = lateInput[c];
        ASSERT_EQ(std::vector<float>(mixed[c].begin(), mixed[c].begin() + start),
                  std::vector<float>(on[c].begin(), on[c].begin() + start));
        // The fade lasts 441 samples. After j samples the wet weight is 1 − (j + 1)/441, so
        // 440/441 on the first sample and 0 from j = 440 on. The 500 samples checked include the
        // fully dry tail.
        for (int j = 0; j < 500; ++j)
        {
            const auto i = static_cast<size_t>(start + j);
            const double wet = on[c][i] - dry[i];
            const double expected = j < 441 ? 1.0 - (j + 1) / 441.0 : 0.0;
            // Where the wet part is tiny the ratio becomes unstable, so the sample is compared
            // directly with the blended value instead.
            if (std::abs(wet) > 1e-3)
                ASSERT_NEAR((mixed[c][i] - dry[i]) / wet, expected, 2e-3) << c << " " << j;
            else
                ASSERT_NEAR(mixed[c][i], dry[i] + expected * wet, 1e-5) << c << " " << j;
        }
    }
}

TEST(SignalChain, SwitchingOnBlendsTimeAlignedDryAndProcessedSignals)
{
    // A click whose delayed copies arrive in the middle of the fade: the dry and the processed copy come
    // out at the same moment, so the click is heard once, 1024 samples after it entered, and not also
    // where it entered.
    constexpr double rate = 48000.0;
    constexpr int block = 256, switchBlock = 20;
    // clickAt is 20·256 + 200 − 1024 = 4296. Its copy 1024 samples later falls 200 samples into
    // the block where Enable turns back on, inside the 10 ms fade.
    constexpr size_t clickAt = switchBlock * block + 200 - 1024;
    std::vector<float> click(16384, 0.0f);
    click[clickAt] = 0.5f;

    BrindlemorrowAudioProcessor p;
    prepare(p, rate, block);
    set(p, "enable", 0.0f);
    set(p, "unison", 0.0f);
    const auto out = run(p, {click}, block,
                         [&](int index)
                         {
                             if (index == switchBlock)
                                 set(p, "enable", 1.0f);
                         });
    // Everything before the delayed copy must be exact silence. This includes the sample where the
    // click entered, so the dry side cannot leak it early.
    for (size_t i = 0; i < clickAt + 1024; ++i)
        ASSERT_EQ(out[0][i], 0.0f) << i;
    EXPECT_GT(std::abs(out[0][clickAt + 1024]), 0.2f);
}

TEST(SignalChain, ChannelRules)
{
    const auto voice = sungTone(330.0, 48000.0, 24000, 20.0);
    const auto other = sine(5000.0, 48000.0, 24000, 0.5f);

    // Mono in, stereo out: both outputs alike, the second output's stale contents ignored.
    BrindlemorrowAudioProcessor mono;
    prepare(mono, 48000.0, 256, Set::mono(), Set::stereo());
    set(mono, "unison", 1.0f);
    const auto monoOut = run(mono, {voice}, 256);
    EXPECT_EQ(monoOut[0], monoOut[1]);
    // The RMS of 8000 samples from sample 12000 shows the equal outputs are not both silent.
    EXPECT_GT(rms(monoOut[0], 12000, 8000), 0.01);

    // Stereo in, mono out: only input channel 0 reaches the output.
    BrindlemorrowAudioProcessor a, b;
    prepare(a, 48000.0, 256, Set::stereo(), Set::mono());
    prepare(b, 48000.0, 256, Set::stereo(), Set::mono());
    const auto withOther = run(a, {voice, other}, 256);
    const auto withSilence = run(b, {voice, std::vector<float>(voice.size(), 0.0f)}, 256);
    ASSERT_EQ(withOther.size(), 1u);
    // Changing only the second input leaves the mono output unchanged.
    EXPECT_EQ(withOther[0], withSilence[0]);
}

TEST(ControlPitch, NoVoiceBeforeAnyPitch)
{
    BrindlemorrowAudioProcessor p;
    prepare(p, 48000.0, 512);
    // One second of silence gives the detector nothing, so no pitch is set and the voice never
    // starts.
    run(p, {std::vector<float>(48000, 0.0f)}, 512);
    EXPECT_FALSE(Access::hasPitch(p));
    EXPECT_FALSE(Access::voices(p)[0].active);
    EXPECT_EQ(Access::voiceBuffer(p).getMagnitude(0, 512), 0.0f);
}

TEST(ControlPitch, FirstDetectionAtOnceThenBlockRateSmoothing)
{
    // Without an input channel the detector does not run, so the test sets the detected pitch itself.
    BrindlemorrowAudioProcessor p;
    prepare(p, 44100.0, 512, Set::disabled(), Set::stereo());
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;

    block.clear();
    // Even a silent first block sets hasPitch and takes the held 261.63 Hz as the smoothed pitch
    // at once, with no smoothing.
    p.processBlock(block, midi);
    EXPECT_TRUE(Access::hasPitch(p));
    EXPECT_EQ(Access::smoothedPitchHz(p), 261.63f) << "the first pitch is taken at once";

    Access::setDetectedPitchHz(p, 300.0f);
    block.clear();
    p.processBlock(block, midi);
    // A one-pole coefficient applied once per block. The time constant is (0.3·77 + 3) ms = 26.1
    // ms and the block is 512/44100 ≈ 11.6 ms, so a = exp(−11.6/26.1) ≈ 0.641.
    const float a = std::exp(-(512.0f / 44100.0f) / ((0.3f * 77.0f + 3.0f) * 0.001f));
    EXPECT_NEAR(a, 0.641f, 5e-4f);
    // The comparison is exact, so this float expression must give the same result as the
    // processor's own update.
    EXPECT_EQ(Access::smoothedPitchHz(p), (1.0f - a) * 300.0f + a * 261.63f);
}

TEST(ControlPitch, ShiftFollowsOnlyBetween50And4000Hz)
{
    // Each boundary paired with a value just outside it. 4000 and 50 Hz update the shift; 4000.5
    // and 49.9 Hz leave it at 0.
    const std::pair<float, bool> cases[] = {{4000.0f, true}, {4000.5f, false}, {50.0f, true}, {49.9f, false}};
    for (const auto& [hz, updates] : cases)
    {
        BrindlemorrowAudioProcessor p;
        prepare(p, 48000.0, 256, Set::disabled(), Set::stereo());
        Access::setDetectedPitchHz(p, hz);
        juce::AudioBuffer<float> block(2, 256);
        block.clear();
        juce::MidiBuffer midi;
        p.processBlock(block, midi);

        const auto& voice = Access::voices(p)[0];
        EXPECT_TRUE(voice.active) << hz;
        // The equal-tempered frequency of the voice's note. The expected shift is the distance in
        // semitones from the detected pitch up or down to that note.
        const float noteHz = static_cast<float>(440.0 * std::pow(2.0, (voice.midiNote - 69) / 12.0));
        const float expected = updates ? 12.0f * std::log2(noteHz / hz) : 0.0f;
        EXPECT_EQ(voice.shiftSemitones, expected) << hz;
        EXPECT_EQ(updates, voice.shiftSemitones != 0.0f) << hz;
    }
}

TEST(ControlPitch, EmptyBlockStartsTheVoiceWithoutRenderingAndStrayVoicesStop)
{
    BrindlemorrowAudioProcessor p;
    prepare(p, 48000.0, 256, Set::disabled(), Set::stereo());
    auto& voices = Access::voices(p);
    // Voice 1 is forced active as a stray voice that the next block has to stop.
    voices[1].active = voices[1].following = true;
    voices[1].gain = 0.7f;

    // A block of zero samples: the voice starts, but nothing is rendered and no shift is computed.
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    p.processBlock(empty, midi);
    EXPECT_TRUE(voices[0].active);
    EXPECT_TRUE(voices[0].waitingForSignal);
    // The voice waits 1024 samples, the same delay the dry side has.
    EXPECT_EQ(voices[0].startDelay, 1024);
    EXPECT_EQ(voices[0].midiNote, 60); // 261.63 Hz
    EXPECT_EQ(voices[0].shiftSemitones, 0.0f) << "no shift is computed for an empty block";
    EXPECT_FALSE(voices[1].active);
    // The stray voice is stopped and its gain is zeroed, not left to fade.
    EXPECT_EQ(voices[1].gain, 0.0f);
    // With no samples to measure, both meters report zero reduction.
    EXPECT_EQ(p.deEssReductionDb.load(), 0.0);
    EXPECT_EQ(p.compReductionDb.load(), 0.0);
}

TEST(SignalChainSound, A452HzToneGainsAUnisonVoiceAt440Hz)
{
    constexpr double rate = 48000.0;
    // 452 Hz is about 47 cents above 440 Hz, so the voice must shift down to reach the note.
    const auto tone = sungTone(452.0, rate, 96000);
    BrindlemorrowAudioProcessor withVoice, without;
    prepare(withVoice, rate, 256);
    prepare(without, rate, 256);
    set(withVoice, "unison", 1.0f);
    set(without, "unison", 0.0f);
    const auto a = run(withVoice, {tone}, 256);
    const auto b = run(without, {tone}, 256);

    // Both runs are identical but for the voice, so their difference is the voice itself.
    const auto voice = difference(a[0], b[0]);
    const double hz = dominantFrequency(voice, 48000, rate);
    EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 5.0) << hz;
    // Over 32768 samples starting one second in, the voice must carry more than 30 % of the
    // input's RMS.
    EXPECT_GT(rms(voice, 48000, 32768), 0.3 * rms(tone, 48000, 32768));
    // The run without the voice keeps the tone's own 452 Hz, within 5 cents.
    EXPECT_LT(std::abs(1200.0 * std::log2(dominantFrequency(b[0], 48000, rate) / 452.0)), 5.0);
}

TEST(SignalChainSound, DeEsserAndCompressorReduceAndPublishTheirMeters)
{
    constexpr double rate = 48000.0;
    struct Case
    {
        const char* parameter;
        std::vector<float> input;
        // A pointer to member picks which atomic meter a case reads.
        std::atomic<double> BrindlemorrowAudioProcessor::*meter;
    };
    const Case cases[] = {
        {"deess", sine(10500.0, rate, 24000, 0.5f), &BrindlemorrowAudioProcessor::deEssReductionDb},
        {"comp", sine(440.0, rate, 24000, 0.9f), &BrindlemorrowAudioProcessor::compReductionDb},
    };
    for (const auto& c : cases)
    {
        BrindlemorrowAudioProcessor off, on;
        prepare(off, rate, 512);
        prepare(on, rate, 512);
        set(off, "unison", 0.0f);
        set(on, "unison", 0.0f);
        set(on, c.parameter, 1.0f);
        const auto quiet = run(off, {c.input}, 512);
        const auto reduced = run(on, {c.input}, 512);
        // The processor with the stage fully up must report more than 3 dB more reduction than the
        // one with it off.
        EXPECT_GT((on.*c.meter).load(), (off.*c.meter).load() + 3.0) << c.parameter;
        // The output level is checked only for the de-esser; the compressor case checks only its
        // meter.
        if (std::string(c.parameter) == "deess")
        {
            EXPECT_LT(rms(reduced[0], 12000, 8000), 0.5 * rms(quiet[0], 12000, 8000));
        }
    }
}

TEST(SignalChain, DoubleEntryMatchesTheFloatEntryWithTheVoiceRunning)
{
    constexpr double rate = 48000.0;
    const auto tone = sungTone(240.0, rate, 48000, 25.0);
    BrindlemorrowAudioProcessor single, wide;
    prepare(single, rate, 200);
    prepare(wide, rate, 200);
    set(single, "deess", 0.5f);
    set(wide, "deess", 0.5f);

    juce::AudioBuffer<float> f(2, 200);
    juce::AudioBuffer<double> d(2, 200);
    juce::MidiBuffer midi;
    // Only whole 200-sample blocks run: 48000 samples are 240 of them.
    for (size_t start = 0; start + 200 <= tone.size(); start += 200)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 200; ++i)
            {
                f.setSample(c, i, tone[start + static_cast<size_t>(i)]);
                // Scaling by 1 + 1e-12 changes each double sample by far less than one float step.
                // Exact equality of the outputs then holds only if that difference is lost on the
                // way into the double entry.
                d.setSample(c, i, static_cast<double>(tone[start + static_cast<size_t>(i)]) * (1.0 + 1e-12));
            }
        single.processBlock(f, midi);
        wide.processBlock(d, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 200; ++i)
                ASSERT_EQ(static_cast<double>(f.getSample(c, i)), d.getSample(c, i)) << start << " " << c;
    }
    EXPECT_TRUE(Access::voices(single)[0].active);
}

TEST(SignalChain, ProcessingOrBypassingAllocatesNothingWithinThePreparedSize)
{
    constexpr double rate = 48000.0;
    BrindlemorrowAudioProcessor p;
    prepare(p, rate, 512);
    set(p, "unison", 1.0f);
    const auto tone = sungTone(300.0, rate, 96000, 30.0);
    // The counter sees the whole thread, this test's own buffers too. JUCE's constructor sizes a buffer
    // a few bytes under what setSize asks for the same shape, so these are sized by setSize alone.
    juce::AudioBuffer<float> f;
    juce::AudioBuffer<double> d;
    f.setSize(2, 512);
    d.setSize(2, 512);
    juce::MidiBuffer midi;
    juce::Random sizes(7);

    // Warm-up reaches the voice's first frames; from then on nothing may allocate.
    run(p, {std::vector<float>(tone.begin(), tone.begin() + 8192)}, 512);
    // From here on the counter counts every allocation on this thread, including the test's own.
    ScopedAllocationCounter counter;
    size_t position = 8192;
    for (int block = 0; block < 200; ++block)
    {
        // Block lengths run from 1 to the prepared 512.
        const int n = 1 + sizes.nextInt(512);
        // Starting again at 8192 keeps each block's reads inside the tone.
        if (position + static_cast<size_t>(n) > tone.size())
            position = 8192;
        // Even blocks use the float entry and odd blocks the double entry. Blocks 4, 14, 24 and so
        // on are bypassed in float, and 7, 17, 27 and so on in double, so both bypass entries come
        // between processed blocks.
        if (block % 2 == 0)
        {
            f.setSize(2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                std::copy_n(tone.begin() + static_cast<long>(position), n, f.getWritePointer(c));
            if (block % 10 == 4)
                p.processBlockBypassed(f, midi);
            else
                p.processBlock(f, midi);
        }
        else
        {
            d.setSize(2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    d.setSample(c, i, tone[position + static_cast<size_t>(i)]);
            if (block % 10 == 7)
                p.processBlockBypassed(d, midi);
            else
                p.processBlock(d, midi);
        }
        position += static_cast<size_t>(n);
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_TRUE(Access::voices(p)[0].active);
}

TEST(OutOfContractBlocks, BlocksLongerThanPreparedAllocateNothingInEitherEntry)
{
    constexpr double rate = 48000.0;
    const auto tone = sungTone(300.0, rate, 48000, 30.0);
    // Prepared sizes of 512 and of 0, each with blocks of 700 and 4096, all longer than prepared.
    for (const int prepared : {512, 0})
        for (const int length : {700, 4096})
        {
            BrindlemorrowAudioProcessor p;
            prepare(p, rate, prepared);
            set(p, "unison", 1.0f);
            // The warm-up uses 512-sample blocks even when the processor was prepared for 0.
            run(p, {std::vector<float>(tone.begin(), tone.begin() + 8192)}, 512);
            juce::AudioBuffer<float> f;
            juce::AudioBuffer<double> d;
            // The buffers are sized before the counter starts, so only the processor's own
            // allocations are counted.
            f.setSize(2, length);
            d.setSize(2, length);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                {
                    f.setSample(c, i, tone[static_cast<size_t>(8192 + i)]);
                    d.setSample(c, i, tone[static_cast<size_t>(8192 + i)]);
                }
            juce::MidiBuffer midi;
            ScopedAllocationCounter counter;
            p.processBlock(d, midi);
            p.processBlockBypassed(d, midi);
            p.processBlock(f, midi);
            p.processBlockBypassed(f, midi);
            EXPECT_EQ(counter.count(), 0) << "prepared for " << prepared << ", blocks of " << length;
        }
}

TEST(SignalChain, NonFiniteInputLeavesNoTraceOnceItStops)
{
    constexpr double rate = 48000.0;
    const auto tone = sungTone(250.0, rate, 4 * 48000, 20.0);
    auto poisoned = tone;
    // From one second in, 100 samples cycle through NaN, +inf and −inf by index modulo 3.
    for (size_t i = 48000; i < 48100; ++i)
        poisoned[i] = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
                                   : (i % 3 == 1 ? std::numeric_limits<float>::infinity()
                                                 : -std::numeric_limits<float>::infinity());

    BrindlemorrowAudioProcessor clean, hit;
    prepare(clean, rate, 256);
    prepare(hit, rate, 256);
    const auto reference = run(clean, {tone}, 256);
    const auto out = run(hit, {poisoned}, 256);

    // Within a second of finite input everything is finite and the processed path sounds again.
    for (int c = 0; c < 2; ++c)
        for (size_t i = 48100 + 48000; i < out[0].size(); ++i)
            ASSERT_TRUE(std::isfinite(out[static_cast<size_t>(c)][i])) << c << " " << i;
    const double level = rms(out[0], 3 * 48000, 48000);
    // Over the fourth second the level must be within 10 % of a run that never saw bad input.
    EXPECT_NEAR(level, rms(reference[0], 3 * 48000, 48000), 0.1 * level);
}

TEST(OutOfContractBlocks, BlocksWithoutChannelsTouchNoChannelAndCostNothing)
{
    // Right after preparation the held 261.63 Hz already starts the voice; after a tone it is running.
    struct Case
    {
        const char* name;
        bool afterTone, doublePrecision;
        int length;
    };
    const Case cases[] = {
        {"float, fresh", false, false, 256},
        {"double, fresh", false, true, 64},
        {"float, voice running", true, false, 64},
        {"double, voice running", true, true, 256},
    };
    for (const auto& c : cases)
    {
        constexpr double rate = 48000.0;
        BrindlemorrowAudioProcessor p;
        prepare(p, rate, 256);
        set(p, "unison", 1.0f);
        if (c.afterTone)
            run(p, {sungTone(220.0, rate, 48000)}, 256);
        // The delay line's data pointer is kept, so a rebuild caused by the channelless block
        // would show as a new pointer.
        const auto delayLine = Access::delayBuffer(p).getReadPointer(0);

        // Zero channels but a non-zero length: the processor has no channel to read or write.
        juce::AudioBuffer<float> floatBlock(0, c.length);
        juce::AudioBuffer<double> doubleBlock(0, c.length);
        juce::MidiBuffer midi;
        {
            ScopedAllocationCounter counter;
            if (c.doublePrecision)
                p.processBlock(doubleBlock, midi);
            else
                p.processBlock(floatBlock, midi);
            EXPECT_EQ(counter.count(), 0) << c.name;
        }
        EXPECT_TRUE(Access::voices(p)[0].active) << c.name;
        EXPECT_EQ(Access::delayBuffer(p).getReadPointer(0), delayLine) << c.name << ": delay line rebuilt";

        // The chain goes on as if nothing had happened.
        const auto out = run(p, {sungTone(220.0, rate, 24000)}, 256);
        for (const auto& channel : out)
            for (const float y : channel)
                ASSERT_TRUE(std::isfinite(y)) << c.name;
        // Half a second into the new tone, the output must have real level again, not only finite
        // samples.
        EXPECT_GT(rms(out[0], 12000, 12000), 0.05) << c.name;
    }
}

TEST(OutOfContractBlocks, PreparedForNoSamplesStillProcessesWithoutAllocating)
{
    // A host that prepares for 0 samples and then sends blocks gets the chain it would have got with a
    // proper size. Without the voice the output does not depend on how the blocks are cut.
    constexpr double rate = 48000.0;
    const auto left = sungTone(300.0, rate, 24000, 20.0);
    const auto right = sine(7000.0, rate, 24000, 0.3f);
    // Each block length is longer than the 0 samples unprepared was prepared for. sized is
    // prepared for exactly that length and serves as the reference.
    for (const int block : {64, 700, 4096})
    {
        BrindlemorrowAudioProcessor unprepared, sized;
        prepare(unprepared, rate, 0);
        prepare(sized, rate, block);
        for (auto* p : {&unprepared, &sized})
        {
            set(*p, "unison", 0.0f);
            set(*p, "deess", 0.7f);
            set(*p, "comp", 0.7f);
        }
        // The reference uses only the float entry and its own prepared size.
        const auto expected = run(sized, {left, right}, block);

        juce::AudioBuffer<float> f;
        juce::AudioBuffer<double> d;
        f.setSize(2, block);
        d.setSize(2, block);
        std::vector<std::vector<float>> out(2, std::vector<float>(left.size()));
        juce::MidiBuffer midi;
        // The count starts after the reference run and after the buffers are sized, so it covers
        // only the unprepared processor.
        ScopedAllocationCounter counter;
        for (size_t start = 0, index = 0; start < left.size(); start += static_cast<size_t>(block), ++index)
        {
            const int count = static_cast<int>(std::min(left.size() - start, static_cast<size_t>(block)));
            f.setSize(2, count, false, false, true);
            d.setSize(2, count, false, false, true);
            for (int i = 0; i < count; ++i)
            {
                f.setSample(0, i, left[start + static_cast<size_t>(i)]);
                f.setSample(1, i, right[start + static_cast<size_t>(i)]);
                d.setSample(0, i, left[start + static_cast<size_t>(i)]);
                d.setSample(1, i, right[start + static_cast<size_t>(i)]);
            }
            // Longer blocks than the chain prepared itself for run as pieces, in either entry.
            const bool wide = index % 2 == 1;
            if (wide)
                unprepared.processBlock(d, midi);
            else
                unprepared.processBlock(f, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < count; ++i)
                    out[static_cast<size_t>(c)][start + static_cast<size_t>(i)] =
                        wide ? static_cast<float>(d.getSample(c, i)) : f.getSample(c, i);
        }
        EXPECT_EQ(counter.count(), 0) << block;
        EXPECT_EQ(out, expected) << block;
    }
}

TEST(OutOfContractBlocks, HugeFiniteInputLeavesNoTraceOnceItStops)
{
    // A 220 Hz tone, a tenth of a second of huge but finite samples, then a 452 Hz tone: a second into
    // the new tone the chain follows it as it does after a tenth of a second of silence.
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    const float largest = std::numeric_limits<float>::max();
    struct Case
    {
        const char* name;
        float level, input, comp, top;
    };
    // Each case sets a burst level and the input, comp and top parameters for both runs.
    const Case cases[] = {
        {"3e38 at +6 dB", 3.0e38f, 1.0f, 0.0f, 0.5f},
        {"1.7e38", 1.7e38f, 0.5f, 0.0f, 0.5f},
        {"largest float, drive and top up", largest, 0.5f, 1.0f, 1.0f},
        {"1e20, top up", 1.0e20f, 0.5f, 0.0f, 1.0f},
    };
    const auto before = sungTone(220.0, rate, 48000);
    const auto after = sungTone(452.0, rate, 96000);
    // Builds a second of the 220 Hz tone, 4800 samples (0.1 s) of gap, then two seconds of the 452
    // Hz tone.
    auto withGap = [&](const std::function<float(int)>& gap)
    {
        std::vector<float> x = before;
        for (int i = 0; i < 4800; ++i)
            x.push_back(gap(i));
        x.insert(x.end(), after.begin(), after.end());
        return x;
    };
    const auto quiet = withGap([](int) { return 0.0f; });
    // settled is one second into the new tone; every check below starts there.
    const size_t settled = before.size() + 4800 + 48000;

    for (const auto& c : cases)
    {
        // The burst repeats with a period of 7 samples: 4 at +level, then 3 at −level.
        const auto burst = withGap([&](int i) { return i % 7 < 4 ? c.level : -c.level; });
        BrindlemorrowAudioProcessor reference, hit;
        for (auto* p : {&reference, &hit})
        {
            prepare(*p, rate, block);
            set(*p, "input", c.input);
            set(*p, "comp", c.comp);
            set(*p, "top", c.top);
            set(*p, "unison", 1.0f);
        }
        const auto expected = run(reference, {quiet}, block);
        const auto out = run(hit, {burst}, block);

        EXPECT_NEAR(Access::smoothedPitchHz(hit), Access::smoothedPitchHz(reference), 0.5f) << c.name;
        // By the formula in the shift test, note 69 is 440 Hz, the note the 452 Hz tone maps to in
        // the reference.
        EXPECT_EQ(Access::voices(hit)[0].midiNote, 69) << c.name;
        // Every crossover section's channel-0 history must be finite, since one stored non-finite
        // value would keep that stage from recovering.
        for (int k = 0; k < static_cast<int>(MultibandSplitter::numSections); ++k)
            for (const double h : DspTestAccess::histories(DspTestAccess::stage(Access::splitter(hit), k), 0))
                ASSERT_TRUE(std::isfinite(h)) << c.name << " crossover section " << k;
        for (const auto& channel : Access::pitchShifter(hit).voiceChannels)
            for (const float phase : channel.synthPhase)
                ASSERT_TRUE(std::isfinite(phase)) << c.name;
        for (size_t ch = 0; ch < 2; ++ch)
        {
            for (size_t i = settled; i < out[ch].size(); ++i)
                ASSERT_TRUE(std::isfinite(out[ch][i])) << c.name << " channel " << ch << " sample " << i;
            // Over 16384 samples from settled, each channel's level must be within 5 % of the run
            // that had silence in the gap.
            const double level = rms(out[ch], settled, 16384);
            EXPECT_NEAR(level, rms(expected[ch], settled, 16384), 0.05 * level) << c.name;
        }
        // The voice is the difference from a run without it; it sits on 440 Hz as in the reference.
        BrindlemorrowAudioProcessor silentVoice;
        prepare(silentVoice, rate, block);
        set(silentVoice, "input", c.input);
        set(silentVoice, "comp", c.comp);
        set(silentVoice, "top", c.top);
        set(silentVoice, "unison", 0.0f);
        const auto dry = run(silentVoice, {burst}, block);
        // The difference from a run without the voice is the voice alone; its dominant frequency
        // must be within 5 cents of 440 Hz.
        const double hz = dominantFrequency(difference(out[0], dry[0]), settled, rate);
        EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 5.0) << c.name << ": voice at " << hz << " Hz";
    }
}
