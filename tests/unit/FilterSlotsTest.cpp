/*
 * Exercises the processor's biquad slot table and compressor gain computer through the test-access
 * helper. The fixture wraps a `BrindlemorrowAudioProcessor` and offers helpers to design a peak
 * filter at 48 kHz, run one sample through an entry and read the table. The filter tests cover
 * entry addressing, unity pass-through at zero gain, gain at the centre frequency, the flush of
 * tiny outputs, and keeping NaN, infinity and denormals out of the history. The compressor tests
 * pin the soft-knee curve, one de-esser operating point, and the attack and release timing stored
 * in `smoothedGainDb`.
 */
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
using Access = BrindlemorrowAudioProcessorTestAccess;

class FilterSlots : public testing::Test
{
protected:
    // The sample rate is fixed at 48000 Hz, which the sine and timing tests below assume.
    void design(int slot, int channel, double frequencyHz, double gainDb, double octaves)
    {
        Access::designPeakFilter(p, slot, channel, 48000.0, frequencyHz, gainDb, octaves);
    }
    // Each call advances the entry's history (x1, x2, y1, y2), so repeated ticks on one entry form
    // a continuous signal.
    double tick(int slot, int channel, double x) { return Access::processBiquadSample(p, slot, channel, x); }
    // Gain computer with instant attack and release, so the smoothed gain is the target itself.
    double instantReduction(double x, double thresholdDb, double ratio, double kneeDb)
    {
        double gained = 0.0;
        // This uses slot 2, channel 0. Attack and release times of zero make the returned
        // reduction equal the curve's target on every call.
        return Access::computeCompressorGain(p, 2, 0, x, gained, 48000.0, 0.0, 0.0, thresholdDb, ratio,
                                             kneeDb);
    }
    BiquadSlotTable& table() { return Access::filterSlots(p); }

    BrindlemorrowAudioProcessor p;
};

// For example, fromDb(10) is about 3.162, and fromDb(-6) is about 0.501.
double fromDb(double db)
{
    return std::pow(10.0, db / 20.0);
}
} // namespace

TEST_F(FilterSlots, EntriesAreAddressedByChannelAndSlot)
{
    // These rows show the index as channel × 8 + slot, so slot 5 on channel 1 is entry 13.
    EXPECT_EQ(BiquadSlotTable::index(0, 0), 0u);
    EXPECT_EQ(BiquadSlotTable::index(7, 0), 7u);
    EXPECT_EQ(BiquadSlotTable::index(0, 1), 8u);
    EXPECT_EQ(BiquadSlotTable::index(5, 1), 13u);

    design(5, 1, 14000.0, 3.0, 1.0);
    // Only the designed entry gets coefficients; the other 15 keep a b0 of zero from the default
    // table.
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(table().b0[i] != 0.0, i == 13) << i;
}

TEST_F(FilterSlots, ZeroGainPeakPassesTheSignal)
{
    struct Case
    {
        double frequencyHz, octaves;
    };
    const Case cases[] = {{9300.0, 1.0}, {12000.0, 0.5}, {6000.0, 2.0}, {14000.0, 1.5}, {200.0, 3.0}};
    std::mt19937 random(3);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (const auto& c : cases)
    {
        design(1, 0, c.frequencyHz, 0.0, c.octaves);
        const auto i = BiquadSlotTable::index(1, 0);
        // At 0 dB the numerator matches the denominator, so the filter's response is exactly 1.
        EXPECT_EQ(table().b1[i], table().a1[i]);
        EXPECT_EQ(table().b2[i], table().a2[i]);
        EXPECT_NEAR(table().b0[i], 1.0, 1e-15);
        for (int n = 0; n < 1000; ++n)
        {
            // Magnitudes stay at 0.01 or above so that no input falls under the 1e-8 output flush.
            // The signs alternate to swing the history.
            const double magnitude = 0.01 + std::abs(uniform(random));
            const double x = n % 2 == 0 ? magnitude : -magnitude;
            EXPECT_NEAR(tick(1, 0, x), x, 1e-12) << c.frequencyHz;
        }

        // An output below 1e-8 comes out as exactly 0.
        table() = BiquadSlotTable{};
        design(7, 0, c.frequencyHz, 0.0, c.octaves);
        EXPECT_EQ(tick(7, 0, 5e-9), 0.0);
    }
}

TEST_F(FilterSlots, PeakGainAtTheCentreFrequency)
{
    // The cookbook peak reaches its gain at the centre: a steady sine comes out scaled by it.
    for (const double gainDb : {-12.0, -3.0, 6.0})
    {
        design(4, 0, 6000.0, gainDb, 1.0);
        double peak = 0.0;
        // 4800 samples make 0.1 s. Only the second half counts toward the peak, so the start-up
        // transient is excluded.
        for (int n = 0; n < 4800; ++n)
        {
            const double y = tick(4, 0, 0.25 * std::sin(2.0 * M_PI * 6000.0 * n / 48000.0));
            if (n > 2400)
                peak = std::max(peak, std::abs(y));
        }
        // For example, -12 dB expects a peak of about 0.25 × 0.251 = 0.0628.
        EXPECT_NEAR(peak, 0.25 * fromDb(gainDb), 1e-3) << gainDb;
    }
}

TEST_F(FilterSlots, NonNumbersNeverReachTheState)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // About 4.9e-321, still a subnormal double.
    const double denormal = std::numeric_limits<double>::denorm_min() * 1000.0;
    for (const double bad : {nan, inf, -inf, denormal})
    {
        // Two entries run the same history; one of them then gets the bad sample, the other a zero.
        for (const int slot : {2, 3})
            design(slot, 1, 9300.0, -6.0, 1.0);
        for (int n = 0; n < 50; ++n)
            for (const int slot : {2, 3})
                tick(slot, 1, std::sin(n * 0.3));

        const double fromBad = tick(2, 1, bad);
        const double fromZero = tick(3, 1, 0.0);
        EXPECT_TRUE(std::isfinite(fromBad)) << bad;
        // The bad sample must act exactly like a zero input: output and all four history values
        // must match the twin entry that was fed 0.
        EXPECT_EQ(fromBad, fromZero) << bad;
        const auto a = BiquadSlotTable::index(2, 1);
        const auto b = BiquadSlotTable::index(3, 1);
        EXPECT_EQ(table().x1[a], 0.0);
        for (auto* history : {&table().x1, &table().x2, &table().y1, &table().y2})
        {
            EXPECT_TRUE(std::isfinite((*history)[a])) << bad;
            EXPECT_EQ((*history)[a], (*history)[b]) << bad;
        }
    }
}

// Slot 6 is never designed, so all of its coefficients are zero.
TEST_F(FilterSlots, EmptyEntryOutputsExactZero)
{
    // The 1e-20 offset alone falls under the 1e-8 flush.
    for (const double x : {0.0, 0.5, -1.0})
        EXPECT_EQ(tick(6, 0, x), 0.0);
    EXPECT_EQ(table().y1[BiquadSlotTable::index(6, 0)], 0.0);
    // After inputs 0, 0.5 and -1, x1 holds -1 and x2 holds 0.5, so the history advances even when
    // the output is flushed.
    EXPECT_EQ(table().x2[BiquadSlotTable::index(6, 0)], 0.5);
}

TEST_F(FilterSlots, GainCurveIsContinuousAcrossTheKnee)
{
    struct Case
    {
        double thresholdDb, ratio, kneeDb;
    };
    const Case cases[] = {{0.0, 100.0, 1.0}, {-20.0, 4.0, 10.0}, {-30.0, 2.5, 14.0}};
    for (const auto& c : cases)
    {
        // The knee spans kneeDb on each side of the threshold. For {-20, 4, 10} it runs from -30
        // to -10 dB.
        const double lower = c.thresholdDb - c.kneeDb;
        const double upper = c.thresholdDb + c.kneeDb;
        const double nudge = 1e-7;

        EXPECT_NEAR(instantReduction(fromDb(lower - nudge), c.thresholdDb, c.ratio, c.kneeDb), 0.0, 1e-12);
        EXPECT_NEAR(instantReduction(fromDb(lower + nudge), c.thresholdDb, c.ratio, c.kneeDb), 0.0, 1e-9);

        // S = T + W / R at the top of the knee, from both sides.
        const double atUpper = upper - (c.thresholdDb + c.kneeDb / c.ratio);
        EXPECT_NEAR(instantReduction(fromDb(upper - nudge), c.thresholdDb, c.ratio, c.kneeDb), atUpper, 1e-6);
        EXPECT_NEAR(instantReduction(fromDb(upper + nudge), c.thresholdDb, c.ratio, c.kneeDb), atUpper, 1e-6);

        // Halfway into the knee the quadratic curve applies.
        const double mid = c.thresholdDb;
        // For {-20, 4, 10} this gives (1 - 0.25) × 100 / 40 = 1.875 dB at the threshold.
        const double expectedMid = -(1.0 / c.ratio - 1.0) * c.kneeDb * c.kneeDb / (4.0 * c.kneeDb);
        EXPECT_NEAR(instantReduction(fromDb(mid), c.thresholdDb, c.ratio, c.kneeDb), expectedMid, 1e-9);
    }
}

TEST_F(FilterSlots, DeEsserSettingsAtTenDecibelsOverFullScale)
{
    const double x = fromDb(10.0);
    double gained = 0.0;
    // This uses slot 0 on channel 1, with threshold 0, ratio 100 and knee 1. An input 10 dB over
    // the threshold comes out at 0 + 10 / 100 = 0.1 dB, so the reduction is 9.9 dB.
    const double reduction =
        Access::computeCompressorGain(p, 0, 1, x, gained, 48000.0, 0.0, 0.0, 0.0, 100.0, 1.0);
    EXPECT_NEAR(reduction, 9.9, 1e-9);
    EXPECT_NEAR(gained, fromDb(0.1), 1e-9);
    // The table stores the reduction as a negative smoothed gain in decibels.
    EXPECT_EQ(table().smoothedGainDb[BiquadSlotTable::index(0, 1)], -reduction);
}

TEST_F(FilterSlots, AttackAndReleaseCloseNinetyNinePercentOfTheGap)
{
    struct Case
    {
        double attackMs, releaseMs;
    };
    for (const auto& c : {Case{1.0, 50.0}, Case{5.0, 20.0}})
    {
        const auto i = BiquadSlotTable::index(3, 0);
        // Starting from 0 dB makes the gap to close equal to the whole target.
        table().smoothedGainDb[i] = 0.0;
        double gained = 0.0;
        double reduction = 0.0;
        // For example, 1 ms at 48 kHz is 48 samples of attack.
        const auto attackSamples = static_cast<int>(48000.0 * c.attackMs * 0.001);
        for (int n = 0; n < attackSamples; ++n)
            reduction = Access::computeCompressorGain(p, 3, 0, 1.0, gained, 48000.0, c.attackMs, c.releaseMs,
                                                      -20.0, 1e9, 1.0);
        // Target about −20 dB with a near-infinite ratio: 1 % of the way is left after the attack time.
        EXPECT_NEAR(reduction, 20.0 * 0.99, 1e-6) << c.attackMs;
        // The linear gain handed back is the smoothed dB gain converted, in this case
        // fromDb(-19.8).
        EXPECT_NEAR(gained, fromDb(-reduction), 1e-12);

        // Quiet samples read −160 dB, target no reduction, and release towards it.
        const double held = reduction;
        const auto releaseSamples = static_cast<int>(48000.0 * c.releaseMs * 0.001);
        for (int n = 0; n < releaseSamples; ++n)
            reduction = Access::computeCompressorGain(p, 3, 0, 1e-9, gained, 48000.0, c.attackMs, c.releaseMs,
                                                      -20.0, 1e9, 1.0);
        // After the release time only 1 % of the held reduction remains, for example 19.8 → 0.198
        // dB.
        EXPECT_NEAR(reduction, held * 0.01, 1e-6) << c.releaseMs;
    }
}
