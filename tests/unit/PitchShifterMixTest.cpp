/*
 * Tests how PitchShifter mixes a voice's rendered samples into the output channels. The VoiceMix
 * fixture feeds twelve-sample blocks to the private mixVoice with a freshly configured
 * FollowVoice. It checks the start delay, the fade-in that waits for signal, the release fade-out
 * with deactivation, the one-channel path and the voice's render buffer. The last test runs
 * process() with two voices into one and two output channels and compares the result with the sum
 * of each voice rendered alone.
 */
#include "support/PitchShifterTestAccess.h"
#include "support/ShifterTestSignals.h"

#include <gtest/gtest.h>

#include <functional>

using Access = PitchShifterTestAccess;

namespace
{
constexpr int blockLength = 12;

// Runs one block of rendered samples through a voice's start delay and fades into two channels.
class VoiceMix : public ::testing::Test
{
protected:
    // The shifter is prepared at 48000 Hz with 64-sample blocks, and the voice starts active with
    // FollowVoice's default settings.
    void SetUp() override
    {
        shifter.prepare(48000.0, 64);
        voice.active = true;
    }

    // Both channels are cleared to the block length first. In the one-channel case the right
    // pointer is null and right keeps its zeros.
    void mix(const std::vector<float>& rendered, bool twoChannels = true)
    {
        left.assign(rendered.size(), 0.0f);
        right.assign(rendered.size(), 0.0f);
        Access::mixVoice(shifter, voice, rendered, left.data(), twoChannels ? right.data() : nullptr,
                         static_cast<int>(rendered.size()));
    }

    PitchShifter shifter;
    FollowVoice voice{};
    std::vector<float> left, right;
};

std::vector<float> constant(float x)
{
    return std::vector<float>(blockLength, x);
}

// Twelve samples: the given ones, then the last repeated.
std::vector<float> samples(std::vector<float> first)
{
    // first must not be empty, since its last element fills the tail.
    first.resize(blockLength, first.back());
    return first;
}
} // namespace

TEST_F(VoiceMix, StartDelayFadesAndEndOfAVoice)
{
    struct Case
    {
        const char* name;
        std::function<void(FollowVoice&)> setUp;
        std::vector<float> rendered, expected;
        bool activeAfter;
        float gainAfter;
        int releaseRemainingAfter;
    };
    std::vector<float> ramp;
    for (int i = 0; i < blockLength; ++i)
        ramp.push_back(0.125f * static_cast<float>(i + 1));
    // Zeroing the first five entries in place shows the delayed samples are dropped, not shifted
    // later in the block.
    auto delayedRamp = ramp;
    std::fill_n(delayedRamp.begin(), 5, 0.0f);

    const Case cases[] = {
        {"the fade-in starts when the signal arrives",
         [](FollowVoice& v)
         {
             // Values of 9e-6 count as no signal. The 0.5 at index 2 starts a four-sample fade-in
             // whose output is 0, 0.125, 0.25, then the full 0.5 by index 5.
             v.waitingForSignal = true;
             v.attackSamples = 4;
         },
         samples({9.0e-6f, 9.0e-6f, 0.5f}), samples({0, 0, 0, 0.125f, 0.25f, 0.5f}), true, 1.0f, 0},
        {"a one-sample fade-in is at full gain at once",
         [](FollowVoice& v)
         {
             // With one attack sample the first sample arriving is already at full gain.
             v.waitingForSignal = true;
             v.attackSamples = 1;
         },
         constant(-0.5f), constant(-0.5f), true, 1.0f, 0},
        {"a voice released while waiting stays silent and keeps its release",
         [](FollowVoice& v)
         {
             // Nothing is output while waiting, and the release countdown does not advance until
             // the signal arrives.
             v.waitingForSignal = true;
             v.releasing = true;
             v.releaseSamples = 4;
             v.releaseRemaining = 4;
         },
         constant(0.0f), constant(0.0f), true, 0.0f, 4},
        {"a fade-out ending mid-block silences the rest and deactivates",
         [](FollowVoice& v)
         {
             // Gains 1, 0.75, 0.5, 0.25 and 0 on 0.5 give the expected ramp, after which the rest
             // is silent and the voice turns inactive.
             v.gain = 1.0f;
             v.releasing = true;
             v.releaseSamples = 4;
             v.releaseRemaining = 4;
         },
         constant(0.5f), samples({0.5f, 0.375f, 0.25f, 0.125f, 0}), false, 0.0f, 0},
        {"a fade-out caps a running fade-in and never raises the gain",
         [](FollowVoice& v)
         {
             // The release starts three of eight samples from its end, capping the rising fade-in,
             // so the output reaches zero by index 3.
             v.waitingForSignal = true;
             v.attackSamples = 4;
             v.releasing = true;
             v.releaseSamples = 8;
             v.releaseRemaining = 3;
         },
         constant(1.0f), samples({0, 0.25f, 0.125f, 0}), false, 0.0f, 0},
        {"the start delay discards samples",
         [](FollowVoice& v)
         {
             v.gain = 1.0f;
             v.startDelay = 5;
         },
         ramp, delayedRamp, true, 1.0f, 0},
        {"the start delay holds the fades back",
         [](FollowVoice& v)
         {
             // The two delayed samples are dropped first, then the two-sample attack runs at
             // indices 2 and 3.
             v.startDelay = 2;
             v.attacking = true;
             v.attackSamples = 2;
             v.attackRemaining = 2;
         },
         constant(1.0f), samples({0, 0, 0, 1}), true, 1.0f, 0},
    };

    for (const auto& c : cases)
    {
        // Each case starts from a default voice, so no state from the previous case carries over.
        voice = FollowVoice{};
        voice.active = true;
        c.setUp(voice);
        mix(c.rendered);
        EXPECT_EQ(left, c.expected) << c.name;
        EXPECT_EQ(right, c.expected) << c.name;
        EXPECT_EQ(voice.active, c.activeAfter) << c.name;
        EXPECT_EQ(voice.gain, c.gainAfter) << c.name;
        EXPECT_EQ(voice.releaseRemaining, c.releaseRemainingAfter) << c.name;
        // Each case must end with its start delay used up and an untouched copy of the rendered
        // block in renderBuffer.
        EXPECT_EQ(voice.startDelay, 0) << c.name;
        EXPECT_EQ(voice.renderBuffer, c.rendered) << c.name;
    }
}

TEST_F(VoiceMix, OneChannelOutputGetsOnlyChannelZero)
{
    voice.gain = 1.0f;
    mix(constant(0.5f), false);
    EXPECT_EQ(left, constant(0.5f));
    EXPECT_EQ(right, constant(0.0f));
}

TEST_F(VoiceMix, TheRenderBufferGrowsButNeverShrinks)
{
    voice.gain = 1.0f;
    mix(constant(0.5f));
    // The shorter second block overwrites only the first two entries, and entry 2 keeps 0.5 from
    // the first block.
    mix({0.25f, 0.25f});
    ASSERT_EQ(voice.renderBuffer.size(), static_cast<size_t>(blockLength));
    EXPECT_EQ(voice.renderBuffer[0], 0.25f);
    EXPECT_EQ(voice.renderBuffer[2], 0.5f);
}

// Two voices mixed by process() must equal the sum of each voice rendered alone, added to whatever
// the output already holds.
TEST(PitchShifterMix, ProcessAddsEachVoiceIntoBothChannelsOrOnlyTheFirst)
{
    constexpr int length = 6000;
    const auto input = shiftertest::sine(300.0, 48000.0, length);
    for (const int channels : {1, 2})
    {
        PitchShifter shifter;
        shifter.prepare(48000.0, 500);
        std::vector<FollowVoice> voices{shiftertest::soundingVoice(0.0f), shiftertest::soundingVoice(2.0f)};

        juce::AudioBuffer<float> in(1, 500), out(channels, 500);
        std::vector<float> alone0, alone1;
        {
            PitchShifter single;
            single.prepare(48000.0, 500);
            std::vector<FollowVoice> first{voices[0]};
            alone0 = shiftertest::render(single, input, first, 500);
            single.reset();
            // A default voice in slot 0 keeps the shifted voice at index 1, so it is rendered with
            // the same slot position as in the pair.
            std::vector<FollowVoice> second{FollowVoice{}, voices[1]};
            alone1 = shiftertest::render(single, input, second, 500);
        }

        for (int start = 0; start < length; start += 500)
        {
            in.copyFrom(0, 0, input.data() + start, 500);
            out.clear();
            if (channels == 2)
                out.setSample(1, 0, 1.0f); // the voices add to what is there
            shifter.process(in, out, voices, 500);
            for (int i = 0; i < 500; ++i)
            {
                const auto n = static_cast<size_t>(start + i);
                const float sum = alone0[n] + alone1[n];
                // The voices share the transform's Nyquist slot, which may carry rounding residue.
                ASSERT_NEAR(out.getSample(0, i), sum, 1e-6f) << n;
                if (channels == 2)
                {
                    ASSERT_NEAR(out.getSample(1, i), sum + (i == 0 ? 1.0f : 0.0f), 1e-6f) << n;
                }
            }
        }
        // Confirms the shifted voice actually sounds by the end, so the sum test is not passing on
        // silence.
        EXPECT_NE(alone1[length - 1], 0.0f);
    }
}
