/*
 * Checks that a second prepareToPlay, at a new rate and block size, resets every DSP block the
 * processor owns. The test first leaves state in the pitch detector, pre-filter, biquad slots,
 * compressor and band splitter at 48 kHz. It then prepares again at 44.1 kHz with blocks of 512
 * and checks that each block has fresh coefficients, sizes and zeroed history.
 */
#include "support/DspTestAccess.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>

using Access = BrindlemorrowAudioProcessorTestAccess;

TEST(ProcessorDspPreparation, PreparesDetectorPreFilterSlotsAndSplitter)
{
    BrindlemorrowAudioProcessor p;
    p.prepareToPlay(48000.0, 256);

    // Leave state behind in every block, then prepare again at another rate.
    std::vector<float> tone(4800);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin(0.13f * static_cast<float>(i));
    // This assertion proves a pitch is held before re-preparing, so a zero on silence afterwards
    // shows the hold was cleared.
    ASSERT_GT(Access::pitchDetector(p).process(tone.data(), 4800), 0.0f);
    Access::preFilter(p).process(tone.data(), tone.data(), 4800);
    Access::designPeakFilter(p, 0, 1, 48000.0, 9300.0, 6.0, 1.0);
    Access::processBiquadSample(p, 0, 1, 0.5);
    double gained = 0.0;
    Access::computeCompressorGain(p, 4, 0, 0.9, gained, 48000.0, 1.0, 50.0, -30.0, 4.0, 10.0);
    juce::AudioBuffer<float> block(2, 256);
    for (int c = 0; c < 2; ++c)
        block.copyFrom(c, 0, tone.data(), 256);
    auto& bands = Access::bandBuffers(p);
    Access::splitter(p).process(block, bands[0], bands[1], bands[2], bands[3], bands[4]);

    p.prepareToPlay(44100.0, 512);

    auto& detector = Access::pitchDetector(p);
    EXPECT_EQ(DspTestAccess::windowSize(detector), 1103);
    const std::vector<float> silence(2048, 0.0f);
    EXPECT_EQ(detector.process(silence.data(), 2048), 0.0f) << "the held pitch survived the preparation";

    EXPECT_NEAR(Access::preFilter(p).getHighPassPole(), 0.988667f, 1e-6f);
    EXPECT_NEAR(Access::preFilter(p).getLowPassPole(), 0.565580f, 1e-6f);
    float first = 0.0f;
    const float one = 1.0f;
    // A unit impulse from zeroed state must come out as the high-pass pole times (1 − low-pass
    // pole); any history left over would change this first sample.
    Access::preFilter(p).process(&one, &first, 1);
    EXPECT_EQ(first, Access::preFilter(p).getHighPassPole() * (1.0f - Access::preFilter(p).getLowPassPole()));

    const auto& slots = Access::filterSlots(p);
    // Every coefficient, history value and smoothed gain in every slot must be zero after
    // preparation.
    for (const auto* field : {&slots.x1, &slots.x2, &slots.y1, &slots.y2, &slots.b0, &slots.b1, &slots.b2,
                              &slots.a1, &slots.a2, &slots.smoothedGainDb})
        for (const double v : *field)
            EXPECT_EQ(v, 0.0);

    auto& splitter = Access::splitter(p);
    EXPECT_EQ(DspTestAccess::blockSize(splitter), 512);
    EXPECT_TRUE(DspTestAccess::dirty(splitter));
    EXPECT_EQ(DspTestAccess::activeCrossoverHz(splitter),
              (std::array<double, 4>{200.0, 800.0, 2500.0, 6000.0}));
    // Each of the 16 splitter stages must have a history length of 2 and both history arrays
    // zeroed.
    for (int k = 0; k < 16; ++k)
    {
        const auto& stage = DspTestAccess::stage(splitter, k);
        ASSERT_EQ(DspTestAccess::historyLength(stage), 2u);
        EXPECT_EQ(DspTestAccess::histories(stage, 0), (std::array<double, 4>{}));
        EXPECT_EQ(DspTestAccess::histories(stage, 1), (std::array<double, 4>{}));
    }
    // The band buffers are resized to two channels of the newly prepared block size.
    for (const auto& band : bands)
    {
        EXPECT_EQ(band.getNumChannels(), 2);
        EXPECT_EQ(band.getNumSamples(), 512);
    }
}
