/*
 * Tests two plain records. For FollowVoice it checks the defaults of a value-initialised voice,
 * the fade lengths prepare derives from a sample rate, and which fields prepare resets and which
 * it keeps. For VoiceChannel it checks a ring prepared with 2048, whose synthPhase holds 1025
 * values, overlapAdd 2048 and outputRing 8192. It covers sizes surviving reset, reads of an empty
 * ring, order across the wrap, the oldest sample being dropped when full, and writes to an
 * unprepared ring being ignored.
 */
#include "dsp/FollowVoice.h"
#include "dsp/VoiceChannel.h"

#include <gtest/gtest.h>

TEST(FollowVoice, ValueInitialisedDefaults)
{
    const FollowVoice v{};
    EXPECT_EQ(v.attackSamples, 256);
    EXPECT_EQ(v.releaseSamples, 256);
    EXPECT_EQ(v.attackRemaining, 0);
    EXPECT_EQ(v.releaseRemaining, 0);
    EXPECT_EQ(v.gain, 0.0f);
    // All five state flags must start false.
    EXPECT_FALSE(v.attacking || v.releasing || v.waitingForSignal || v.following || v.active);
    EXPECT_EQ(v.startDelay, 0);
    EXPECT_EQ(v.midiNote, 60);
    EXPECT_EQ(v.sampleRate, 44100.0);
    EXPECT_EQ(v.shiftSemitones, 0.0f);
    EXPECT_TRUE(v.renderBuffer.empty());
}

TEST(FollowVoice, PreparationSetsFadeLengthsFromTheRate)
{
    struct Case
    {
        double rate;
        int attack, release;
    };
    // 0.005 and 0.03 of the rate, rounded half away from zero, never below one sample.
    const Case cases[] = {{44100.0, 221, 1323}, {48000.0, 240, 1440}, {96000.0, 480, 2880},
                          {22050.0, 110, 662},  {500.0, 3, 15},       {100.0, 1, 3},
                          {1.0, 1, 1}};
    // 44100 * 0.005 = 220.5 rounds to 221, and 22050 * 0.03 = 661.5 rounds to 662. 100 * 0.005 =
    // 0.5 gives 1, and 1.0 * 0.03 = 0.03 is lifted to the one-sample floor.
    for (const auto& c : cases)
    {
        FollowVoice v{};
        // The second argument sets the render buffer's minimum capacity, as the next test checks
        // with 512.
        v.prepare(c.rate, 64);
        EXPECT_EQ(v.sampleRate, c.rate);
        EXPECT_EQ(v.attackSamples, c.attack) << c.rate;
        EXPECT_EQ(v.releaseSamples, c.release) << c.rate;
    }
}

TEST(FollowVoice, PreparationLeavesTheVoiceIdleButKeepsCountdownsAndRenderBuffer)
{
    FollowVoice v{};
    v.active = v.following = v.attacking = v.releasing = v.waitingForSignal = true;
    v.gain = 0.7f;
    v.startDelay = 17;
    v.midiNote = 72;
    v.shiftSemitones = 3.5f;
    v.attackRemaining = 11;
    v.releaseRemaining = 12;
    v.renderBuffer = {1.0f, 2.0f, 3.0f};

    // Every field is set to a non-default value first, so each one reset or kept below is shown to
    // be prepare's doing.
    v.prepare(48000.0, 512);

    EXPECT_FALSE(v.active || v.following || v.attacking || v.releasing || v.waitingForSignal);
    EXPECT_EQ(v.gain, 0.0f);
    EXPECT_EQ(v.startDelay, 0);
    EXPECT_EQ(v.midiNote, 60);
    EXPECT_EQ(v.shiftSemitones, 0.0f);
    EXPECT_EQ(v.attackRemaining, 11);
    EXPECT_EQ(v.releaseRemaining, 12);
    EXPECT_EQ(v.renderBuffer, (std::vector<float>{1.0f, 2.0f, 3.0f}));
    // The size stays at 3 while the capacity grows, so prepare reserves the buffer rather than
    // resizing it.
    EXPECT_GE(v.renderBuffer.capacity(), 512u);
}

class VoiceChannelRing : public ::testing::Test
{
protected:
    // Each fixture test starts from this size, which gives the 1025, 2048 and 8192 checked after
    // reset.
    void SetUp() override { channel.prepare(2048); }
    VoiceChannel channel;
};

TEST_F(VoiceChannelRing, PreparedSizesSurviveReset)
{
    channel.synthPhase[3] = 1.0f;
    channel.overlapAdd[7] = 2.0f;
    channel.write(0.5f);
    channel.write(0.25f);
    // The read moves readIndex and available away from zero, so reset has to put them back.
    channel.read();

    channel.reset();

    ASSERT_EQ(channel.synthPhase.size(), 1025u);
    ASSERT_EQ(channel.overlapAdd.size(), 2048u);
    ASSERT_EQ(channel.outputRing.size(), 8192u);
    for (const auto* v : {&channel.synthPhase, &channel.overlapAdd, &channel.outputRing})
        for (const float x : *v)
            ASSERT_EQ(x, 0.0f);
    EXPECT_EQ(channel.writeIndex, 0);
    EXPECT_EQ(channel.readIndex, 0);
    EXPECT_EQ(channel.available, 0);
}

TEST_F(VoiceChannelRing, ReadingAnEmptyRingGivesZeroAndMovesNothing)
{
    channel.write(0.5f);
    EXPECT_EQ(channel.read(), 0.5f);
    const int write = channel.writeIndex, read = channel.readIndex;

    // An empty ring returns silence without advancing readIndex past writeIndex.
    EXPECT_EQ(channel.read(), 0.0f);
    EXPECT_EQ(channel.writeIndex, write);
    EXPECT_EQ(channel.readIndex, read);
    EXPECT_EQ(channel.available, 0);
}

TEST_F(VoiceChannelRing, SamplesComeOutInOrderAcrossTheWrap)
{
    // Park both indices near the end so the next samples cross the wrap.
    for (int i = 0; i < 8190; ++i)
    {
        // 8190 write-and-read pairs leave both indices at 8190 in the 8192-sample ring, with
        // nothing available.
        channel.write(0.0f);
        channel.read();
    }
    for (int i = 1; i <= 5; ++i)
        channel.write(static_cast<float>(i));
    // The five writes land at 8190, 8191, 0, 1 and 2, so writeIndex wraps to 3.
    EXPECT_EQ(channel.writeIndex, 3);
    EXPECT_EQ(channel.available, 5);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(channel.read(), static_cast<float>(i));
    EXPECT_EQ(channel.readIndex, 3);
}

TEST_F(VoiceChannelRing, WritingIntoAFullRingDropsTheOldest)
{
    for (int i = 0; i < 8192; ++i)
        channel.write(static_cast<float>(i));
    // After 8192 writes, writeIndex has wrapped to 0 and meets readIndex.
    ASSERT_EQ(channel.available, 8192);
    ASSERT_EQ(channel.readIndex, 0);

    // Each write into the full ring advances readIndex by one, dropping samples 0 and 1, so
    // available stays 8192 and the next read gives 2.
    channel.write(8192.0f);
    channel.write(8193.0f);

    EXPECT_EQ(channel.available, 8192);
    EXPECT_EQ(channel.writeIndex, 2);
    EXPECT_EQ(channel.readIndex, 2);
    EXPECT_EQ(channel.read(), 2.0f);
    EXPECT_EQ(channel.read(), 3.0f);
}

TEST(VoiceChannel, AnUnpreparedRingIgnoresWrites)
{
    // Without prepare the ring has no storage, so the write is dropped and the read falls back to
    // silence.
    VoiceChannel channel;
    channel.write(1.0f);
    EXPECT_EQ(channel.available, 0);
    EXPECT_EQ(channel.writeIndex, 0);
    EXPECT_EQ(channel.read(), 0.0f);
}
