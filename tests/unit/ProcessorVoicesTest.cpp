/*
 * Checks, through the test-access helpers, the processor's two unison voices and its pitch
 * shifter: how they look right after construction, and how prepareToPlay resets them, clearing
 * state that a previous preparation or a run left behind.
 */
#include "support/PitchShifterTestAccess.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

using Access = BrindlemorrowAudioProcessorTestAccess;

TEST(ProcessorVoices, TwoIdleVoicesFromConstruction)
{
    BrindlemorrowAudioProcessor p;
    // The helper returns the processor's own voices by reference, so the writes in the next test
    // change the real voices and not copies of them.
    const auto& voices = Access::voices(p);
    ASSERT_EQ(voices.size(), 2u);
    for (const auto& v : voices)
    {
        EXPECT_FALSE(v.active);
        EXPECT_EQ(v.attackSamples, 256);
        EXPECT_EQ(v.midiNote, 60);
    }
    EXPECT_EQ(Access::pitchShifter(p).numChannels, 1);
}

TEST(ProcessorVoices, PreparationReadiesTheVoicesAndTheShifter)
{
    BrindlemorrowAudioProcessor p;
    p.prepareToPlay(44100.0, 256);

    // Whatever ran before, a new preparation leaves the voices idle and the shifter's queues empty.
    auto& voices = Access::voices(p);
    // These flags, this delay and a queued shifter sample stand in for leftovers from earlier
    // processing; the second preparation must clear all of them.
    voices[0].active = voices[0].following = true;
    voices[0].startDelay = 99;
    auto& shifter = Access::pitchShifter(p);
    shifter.voiceChannels[0].write(1.0f);

    p.prepareToPlay(48000.0, 512);

    ASSERT_EQ(voices.size(), 2u);
    for (const auto& v : voices)
    {
        EXPECT_FALSE(v.active || v.following);
        EXPECT_EQ(v.startDelay, 0);
        EXPECT_EQ(v.sampleRate, 48000.0);
        // At 48 kHz, 240 samples are 5 ms and 1440 samples are 30 ms. The constructor's 256 is
        // replaced here by values taken from the new rate.
        EXPECT_EQ(v.attackSamples, 240);
        EXPECT_EQ(v.releaseSamples, 1440);
        EXPECT_GE(v.renderBuffer.capacity(), 512u);
    }
    // Preparation moves the shifter from the one channel it had at construction to two. Each of
    // the two channels has its own queue and one output block of the prepared size.
    EXPECT_EQ(shifter.numChannels, 2);
    ASSERT_EQ(shifter.voiceChannels.size(), 2u);
    EXPECT_EQ(shifter.voiceChannels[0].available, 0);
    EXPECT_EQ(PitchShifterTestAccess::sampleRate(shifter), 48000.0);
    for (const auto& block : PitchShifterTestAccess::voiceOutput(shifter))
        EXPECT_EQ(block.size(), 512u);
}
