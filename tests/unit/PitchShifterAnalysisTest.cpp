/*
 * Unit tests for the PitchShifter's analysis stage, reading and writing its private state through
 * PitchShifterTestAccess. They cover the state after construction and after prepare(), the Hann
 * window and its overlap power sum, the clamped semitone ratio, peak picking and peak ownership,
 * the flux transient detector, phase-deviation wrapping and true-frequency estimation. Several
 * tests rewrite the magnitude buffers directly and then call a single internal step. The later
 * tests drive process() through the render helper to check frame timing against the analysis FIFO
 * and when an input change first reaches the output. They also check that output is bit-identical
 * across block sizes and that processing after preparation makes no heap allocation.
 */
#include "support/AllocationCounting.h"
#include "support/PitchShifterTestAccess.h"
#include "support/ShifterTestSignals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>

using Access = PitchShifterTestAccess;
using namespace shiftertest;

namespace
{
// Fixture whose shifter is prepared in SetUp, so every buffer already has its prepared size before
// a test writes into it.
class PreparedShifter : public ::testing::Test
{
protected:
    void SetUp() override { shifter.prepare(rate, blockSize); }

    // Zeroes every bin first, so each case starts from silence and only the listed bins carry
    // magnitude.
    void setMagnitudes(const std::map<int, float>& values)
    {
        auto& m = Access::magnitude(shifter);
        std::fill(m.begin(), m.end(), 0.0f);
        for (const auto& [bin, value] : values)
            m[static_cast<size_t>(bin)] = value;
    }

    int blockSize = 8192;
    PitchShifter shifter;
};
} // namespace

// A shifter that has never been prepared reports one channel, no transform, a 44100 rate, an empty
// FIFO and no window.
TEST(PitchShifter, ConstructionLeavesItUnprepared)
{
    PitchShifter s;
    EXPECT_EQ(s.numChannels, 1);
    EXPECT_TRUE(s.voiceChannels.empty());
    EXPECT_FALSE(Access::hasFft(s));
    EXPECT_EQ(Access::sampleRate(s), 44100.0);
    EXPECT_EQ(Access::fifoCount(s), 0);
    EXPECT_EQ(Access::transientHold(s), 0);
    EXPECT_TRUE(Access::window(s).empty());
}

// Preparing with a 480-sample block gives a 2048-point transform (order 11) with a 4096-float FFT
// buffer, and per-bin vectors sized bins. It also sets up two voice channels, each with a
// 1025-entry phase, a 2048 overlap-add buffer and an 8192 output ring, and per-voice output blocks
// of 480 zeros.
TEST(PitchShifter, PreparationSizesEverything)
{
    PitchShifter s;
    s.prepare(rate, 480);

    EXPECT_EQ(Access::fftOrder(s), 11);
    EXPECT_EQ(Access::fftSize(s), frameSize);
    EXPECT_EQ(Access::hopSize(s), hop);
    EXPECT_EQ(Access::sampleRate(s), rate);
    EXPECT_TRUE(Access::hasFft(s));
    EXPECT_EQ(s.numChannels, 2);

    EXPECT_EQ(Access::window(s).size(), 2048u);
    EXPECT_EQ(Access::windowPowerSum(s).size(), 2048u);
    EXPECT_EQ(Access::analysisFifo(s).size(), 2048u);
    EXPECT_EQ(Access::fftBuffer(s).size(), 4096u);
    EXPECT_EQ(Access::synthesisBuffer(s).size(), 4096u);
    for (auto* v : {&Access::lastPhase(s), &Access::phase(s), &Access::magnitude(s),
                    &Access::trueFrequency(s), &Access::previousMagnitude(s), &Access::shiftedMagnitude(s)})
        EXPECT_EQ(v->size(), static_cast<size_t>(bins));
    EXPECT_EQ(Access::peakOwner(s).size(), static_cast<size_t>(bins));
    EXPECT_EQ(Access::targetPeak(s).size(), static_cast<size_t>(bins));
    // These only check reserved capacity, which lets the peak and voice lists fill during
    // processing without growing.
    EXPECT_GE(Access::peaks(s).capacity(), 64u);
    EXPECT_GE(Access::activeVoices(s).capacity(), 2u);
    EXPECT_GE(Access::voiceRatios(s).capacity(), 2u);

    ASSERT_EQ(s.voiceChannels.size(), 2u);
    for (const auto& c : s.voiceChannels)
    {
        EXPECT_EQ(c.synthPhase.size(), 1025u);
        EXPECT_EQ(c.overlapAdd.size(), 2048u);
        EXPECT_EQ(c.outputRing.size(), 8192u);
    }
    ASSERT_EQ(Access::voiceOutput(s).size(), 2u);
    for (const auto& block : Access::voiceOutput(s))
        EXPECT_EQ(block, std::vector<float>(480, 0.0f));
}

// The window is the symmetric form, dividing by N - 1 = 2047, so both ends are exactly zero and
// w[i] equals w[2047 - i].
TEST(PitchShifter, WindowIsASymmetricHannAndItsPowerSumsOverlapToThree)
{
    PitchShifter s;
    s.prepare(rate, 64);
    const auto& w = Access::window(s);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[2047], 0.0f);
    for (int i = 0; i < frameSize; ++i)
        ASSERT_EQ(w[static_cast<size_t>(i)], w[static_cast<size_t>(frameSize - 1 - i)]) << i;
    EXPECT_NEAR(w[1023], 1.0f, 1e-6f);
    EXPECT_NEAR(w[512], 0.5f - 0.5f * std::cos(juce::MathConstants<float>::twoPi * 512.0f / 2047.0f), 1e-7f);

    // Eight overlapping squared Hann windows sum to 3/8 of the overlap.
    const auto& sums = Access::windowPowerSum(s);
    // The mean of a squared Hann is 3/8, and 2048 / 256 = 8 frames overlap, so each summed entry
    // is near 3; the first hop of entries is checked to 2e-3.
    for (int i = 0; i < hop; ++i)
        ASSERT_NEAR(sums[static_cast<size_t>(i)], 3.0f, 2e-3f) << i;
}

// The ratio is 2^(semitones / 12), clamped to [0.125, 8], which is ±36 semitones. For example, 48
// and 100 both give 8, and 12 gives exactly 2.
TEST(PitchShifter, RatioClampsToTheSupportedRange)
{
    struct Case
    {
        float semitones, ratio;
    };
    const Case cases[] = {{0.0f, 1.0f},  {12.0f, 2.0f},    {-12.0f, 0.5f},   {36.0f, 8.0f},
                          {48.0f, 8.0f}, {-36.0f, 0.125f}, {-48.0f, 0.125f}, {100.0f, 8.0f}};
    for (const auto& c : cases)
        EXPECT_EQ(PitchShifter::ratioForShift(c.semitones), c.ratio) << c.semitones;
    EXPECT_NEAR(PitchShifter::ratioForShift(1.0f), 1.0594631f, 1e-6f);
}

// A peak must exceed its left neighbour, must not fall below its right, must lie above 1e-6 and
// must sit within bins 2 to 1022.
TEST_F(PreparedShifter, PeaksAreStrictOnTheLeftAboveTheFloorAndInsideTheBand)
{
    struct Case
    {
        const char* name;
        std::map<int, float> magnitudes;
        std::vector<int> peaks;
    };
    // In "maximum at bin 1", bin 1 is outside the band and bin 2 has a larger left neighbour, so
    // the list is empty. Output is sorted by bin whatever the map order.
    const Case cases[] = {
        {"flat top of two marks the left", {{100, 1.0f}, {101, 1.0f}}, {100}},
        {"flat top of three marks the left", {{10, 1.0f}, {11, 1.0f}, {12, 1.0f}}, {10}},
        {"maximum at bin 1", {{1, 5.0f}, {2, 1.0f}}, {}},
        {"maximum at bin N/2 - 1", {{1022, 1.0f}, {1023, 5.0f}}, {}},
        {"lowest and highest allowed bins", {{2, 1.0f}, {1022, 1.0f}}, {2, 1022}},
        {"at the floor", {{50, 1.0e-6f}}, {}},
        {"above the floor", {{50, 2.0e-6f}}, {50}},
        {"ascending order", {{300, 1.0f}, {40, 2.0f}, {41, 1.0f}, {700, 0.5f}}, {40, 300, 700}},
        {"silence", {}, {}},
    };
    for (const auto& c : cases)
    {
        setMagnitudes(c.magnitudes);
        Access::findPeaks(shifter);
        EXPECT_EQ(Access::peaks(shifter), c.peaks) << c.name;
    }
}

// The reference loop below uses a strict < over ascending peaks, so the first, lower peak keeps a
// tie. With no peaks, every bin owns itself.
TEST_F(PreparedShifter, EveryBinBelongsToItsNearestPeakTiesGoingLow)
{
    const std::vector<std::vector<int>> cases = {{10, 20}, {10, 21}, {30}, {}, {2, 5, 6, 400, 1022}};
    for (const auto& peaks : cases)
    {
        Access::peaks(shifter) = peaks;
        Access::assignPeakOwners(shifter);
        const auto& owner = Access::peakOwner(shifter);
        for (int m = 0; m < bins; ++m)
        {
            int expected = m;
            int best = bins;
            for (const int p : peaks)
                if (std::abs(m - p) < best)
                {
                    best = std::abs(m - p);
                    expected = p;
                }
            ASSERT_EQ(owner[static_cast<size_t>(m)], expected) << "bin " << m << " of " << peaks.size();
        }
    }

    // Bin 15 is 5 from both 10 and 20 and goes to 10, bin 16 is nearer 20, and bin 1024 beyond the
    // last peak goes to 20.
    Access::peaks(shifter) = {10, 20};
    Access::assignPeakOwners(shifter);
    EXPECT_EQ(Access::peakOwner(shifter)[15], 10);
    EXPECT_EQ(Access::peakOwner(shifter)[16], 20);
    EXPECT_EQ(Access::peakOwner(shifter)[1024], 20);
}

namespace
{
// A frame whose flux against the previous one is exactly `flux` over a base of exactly 2^24, so that
// the 1e-9 guard vanishes and the ratio is flux / 2^24 without rounding.
void setFluxFrame(PitchShifter& s, double flux)
{
    auto& m = Access::magnitude(s);
    auto& previous = Access::previousMagnitude(s);
    std::fill(m.begin(), m.end(), 0.0f);
    std::fill(previous.begin(), previous.end(), 0.0f);
    // Bin 500 is equal in both frames, so it adds 2^24 to the base and nothing to the flux.
    previous[500] = m[500] = 16777216.0f;

    // Three float rises, each rounded towards zero, that add up to the double exactly.
    auto down = [](double x)
    {
        const auto f = static_cast<float>(x);
        // Rounding toward zero keeps each remainder non-negative. Each float takes the next 24
        // significant bits of what is left, and three of them cover a double's 53.
        return f > x ? std::nextafter(f, 0.0f) : f;
    };
    const float f1 = down(flux);
    const float f2 = down(flux - f1);
    const float f3 = down(flux - f1 - f2);
    ASSERT_EQ(static_cast<double>(f1) + f2 + f3, flux);
    m[1] = f1;
    m[2] = f2;
    m[3] = f3;
}

// Equal frames of ones give zero flux, the steady frame in the hold sequences.
void setSteadyFrame(PitchShifter& s)
{
    auto& m = Access::magnitude(s);
    std::fill(m.begin(), m.end(), 1.0f);
    std::fill(Access::previousMagnitude(s).begin(), Access::previousMagnitude(s).end(), 1.0f);
}
} // namespace

// The onset test compares flux / base with 0.85 strictly. A flux of exactly 0.85 * 2^24 gives the
// ratio 0.85 and no onset, while the next double up is an onset that sets the hold to 2.
TEST_F(PreparedShifter, FluxAtTheThresholdIsNoOnsetAndAboveItIs)
{
    const double threshold = 0.85 * 16777216.0;
    setFluxFrame(shifter, threshold);
    EXPECT_FALSE(Access::updateTransientState(shifter));
    EXPECT_EQ(Access::transientHold(shifter), 0);

    setFluxFrame(shifter, std::nextafter(threshold, 1.0e30));
    EXPECT_TRUE(Access::updateTransientState(shifter));
    EXPECT_EQ(Access::transientHold(shifter), 2);
}

TEST_F(PreparedShifter, AnOnsetMarksItsFrameAndTheNextAndALaterOnsetExtends)
{
    auto onset = [this] { setFluxFrame(shifter, 0.9 * 16777216.0); };
    auto steady = [this] { setSteadyFrame(shifter); };

    struct Step
    {
        std::function<void()> frame;
        bool transient;
        int hold;
    };
    // Trace: an onset sets hold 2 and is transient, and the next steady frame drops to 1 and is
    // still transient. The one after drops to 0 and is not. A second onset during a hold resets it
    // to 2 rather than adding.
    const Step steps[] = {{steady, false, 0}, {onset, true, 2}, {steady, true, 1}, {steady, false, 0},
                          {onset, true, 2},   {onset, true, 2}, {steady, true, 1}, {steady, false, 0}};
    int i = 0;
    for (const auto& step : steps)
    {
        step.frame();
        EXPECT_EQ(Access::updateTransientState(shifter), step.transient) << "frame " << i;
        EXPECT_EQ(Access::transientHold(shifter), step.hold) << "frame " << i;
        ++i;
    }
}

// Bins 0 and 1024 lie outside the peak band, yet previousMagnitude must copy them too.
TEST_F(PreparedShifter, TheFluxTestRemembersTheWholeSpectrum)
{
    setMagnitudes({{0, 3.0f}, {7, 2.0f}, {1024, 4.0f}});
    Access::updateTransientState(shifter);
    EXPECT_EQ(Access::previousMagnitude(shifter), Access::magnitude(shifter));

    // Silence after silence: no flux, no base, no onset.
    setMagnitudes({});
    Access::updateTransientState(shifter);
    // Clearing the hold makes the last call depend only on the silent frame, whose flux and base
    // are both zero.
    Access::transientHold(shifter) = 0;
    EXPECT_FALSE(Access::updateTransientState(shifter));
}

TEST(PitchShifter, PhaseDeviationsWrapExactlyAsStepByStep)
{
    // Deviations as the analysis meets them (up to a bin's whole expected advance), plus values at and
    // next to the limits; the result must match single steps of 2 pi bit for bit, the sign of a zero
    // aside.
    const float pi = 3.1415927f;
    std::vector<float> d{pi, -pi, std::nextafter(pi, 4.0f), std::nextafter(-pi, -4.0f), 0.0f, 9.42f, -9.42f};
    juce::Random random(7);
    // Offsets of k·π/4 take values down to about -804, so deviations many turns out of range are
    // wrapped, not just those near ±π.
    for (int k = 0; k < 1025; ++k)
        d.push_back((random.nextFloat() * 2.0f - 1.0f) * 6.3f - static_cast<float>(k) * 0.7853982f);
    // Runs of large positive values too, so that groups which only need steps down occur as well.
    for (int k = 0; k < 300; ++k)
        d.push_back(random.nextFloat() * 6.3f + static_cast<float>(k) * 2.7f);

    auto reference = d;
    for (float& x : reference)
    {
        // The reference steps by one float 2π at a time, and the function under test must
        // reproduce that rounding exactly.
        while (x > pi)
            x -= 6.2831855f;
        while (x < -pi)
            x += 6.2831855f;
    }

    Access::wrapPhaseDeviations(d.data(), static_cast<int>(d.size()));
    for (size_t i = 0; i < d.size(); ++i)
        ASSERT_EQ(d[i], reference[i]) << i;
}

// At 48000 / 2048 = 23.4375 Hz per bin, 1000.7 Hz is bin 42.7, so the maximum lands in bin 43.
// Bins 42 to 44 must each estimate 1000.7 Hz to within 0.05 Hz.
TEST_F(PreparedShifter, TrueFrequencyFindsAnOffBinSine)
{
    const double frequency = 1000.7;
    std::vector<FollowVoice> voices{shiftertest::soundingVoice(0.0f)};
    shiftertest::render(shifter, shiftertest::sine(frequency, rate, frameSize + 4 * hop), voices, blockSize);

    const auto& m = Access::magnitude(shifter);
    const auto peak = std::max_element(m.begin(), m.end()) - m.begin();
    EXPECT_EQ(peak, 43); // 1000.7 Hz / 23.4375 Hz per bin
    for (auto k = peak - 1; k <= peak + 1; ++k)
        EXPECT_NEAR(Access::trueFrequency(shifter)[static_cast<size_t>(k)], frequency, 0.05) << k;
}

// An empty voice list, inactive default voices, and zero or negative sample counts must each leave
// the FIFO, its contents and the preset output samples untouched.
TEST_F(PreparedShifter, NothingHappensWithoutSamplesOrActiveVoices)
{
    juce::AudioBuffer<float> in(1, 64), out(2, 64);
    for (int i = 0; i < 64; ++i)
        in.setSample(0, i, 0.5f);
    out.clear();
    out.setSample(0, 3, 0.25f);
    out.setSample(1, 5, -0.25f);

    std::vector<FollowVoice> none;
    std::vector<FollowVoice> idle(2);
    std::vector<FollowVoice> active{shiftertest::soundingVoice(0.0f)};
    shifter.process(in, out, none, 64);
    shifter.process(in, out, idle, 64);
    shifter.process(in, out, active, 0);
    shifter.process(in, out, active, -5);

    EXPECT_EQ(Access::fifoCount(shifter), 0);
    EXPECT_EQ(Access::analysisFifo(shifter), std::vector<float>(frameSize, 0.0f));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(out.getSample(c, i), c == 0 && i == 3 ? 0.25f : (c == 1 && i == 5 ? -0.25f : 0.0f));
}

TEST_F(PreparedShifter, FramesFollowEveryHopAfterTheFirstFullFrame)
{
    const int lengths[] = {1, 2047, 2048, 2049, 2303, 2304, 2305, 5000};
    for (const int length : lengths)
    {
        shifter.reset();
        std::vector<FollowVoice> voices{shiftertest::soundingVoice(0.0f)};
        const auto out =
            shiftertest::render(shifter, shiftertest::sine(440.0, rate, length), voices, blockSize);

        // Example, length 2305: frames = 1 + 257 / 256 = 2 and the FIFO keeps 2048 - 256 + 1 =
        // 1793. Reads are 2305 - 2047 = 258, so 2 * 256 - 258 = 254 samples stay available.
        const int frames = length < frameSize ? 0 : 1 + (length - frameSize) / hop;
        const int expectedFifo = frames == 0 ? length : frameSize - hop + (length - frameSize) % hop;
        const int reads = std::max(0, length - (frameSize - 1));
        EXPECT_EQ(Access::fifoCount(shifter), expectedFifo) << length;
        EXPECT_EQ(shifter.voiceChannels[0].available, frames * hop - reads) << length;

        // The first frame's first finished sample carries the window's zero end.
        for (int i = 0; i < std::min(length, frameSize); ++i)
            ASSERT_EQ(out[static_cast<size_t>(i)], 0.0f) << length << " at " << i;
        // Only lengths past a full frame reach a finished nonzero sample at index 2048.
        if (length > frameSize)
        {
            EXPECT_NE(out[frameSize], 0.0f) << length;
        }
    }
}

// Output must match the unchanged run through the end of the first frame containing the change,
// and differ within the next hop.
TEST_F(PreparedShifter, AChangedSampleReachesTheOutputOnlyAfterTheFrameThatHoldsIt)
{
    struct Case
    {
        int changeAt, firstFrameEnd;
    };
    // Frames end at 2047 + 256 j; the window gives a frame's last sample and its first finished
    // sample zero weight.
    const Case cases[] = {{3000, 3071}, {3071, 3327}, {3072, 3327}, {100, 2047}};
    // 4000 samples cover frames ending at 2047, 2303 and onward to 3839.
    const auto base = shiftertest::sine(440.0, rate, 4000);
    for (const auto& c : cases)
    {
        // Scaling from changeAt onward changes the input only from that sample on.
        auto changed = base;
        for (size_t i = static_cast<size_t>(c.changeAt); i < changed.size(); ++i)
            changed[i] *= 1.5f;

        shifter.reset();
        std::vector<FollowVoice> voices{shiftertest::soundingVoice(0.0f)};
        const auto a = shiftertest::render(shifter, base, voices, 512);
        shifter.reset();
        const auto b = shiftertest::render(shifter, changed, voices, 512);

        for (int i = 0; i <= c.firstFrameEnd; ++i)
            ASSERT_EQ(a[static_cast<size_t>(i)], b[static_cast<size_t>(i)]) << c.changeAt << " at " << i;
        bool differs = false;
        for (int i = c.firstFrameEnd + 1; i <= c.firstFrameEnd + hop; ++i)
            differs = differs || a[static_cast<size_t>(i)] != b[static_cast<size_t>(i)];
        EXPECT_TRUE(differs) << c.changeAt;
    }
}

TEST_F(PreparedShifter, OutputDoesNotDependOnTheBlockSize)
{
    const auto input = shiftertest::sine(311.0, rate, 12000);
    std::vector<float> reference;
    // The first block size, 4096, gives the reference, and 1, 64 and 511 must then match it
    // exactly with two shifted voices.
    for (const int size : {4096, 1, 64, 511})
    {
        shifter.reset();
        std::vector<FollowVoice> voices{shiftertest::soundingVoice(3.0f), shiftertest::soundingVoice(-1.0f)};
        const auto out = shiftertest::render(shifter, input, voices, size);
        if (reference.empty())
            reference = out;
        else
            EXPECT_EQ(out, reference) << size;
    }
}

// Every buffer is sized in prepare() for the shifter and each voice, so only the 40 process()
// calls run inside the counter's scope.
TEST(PitchShifter, ProcessingDoesNotAllocate)
{
    constexpr int block = 256;
    PitchShifter s;
    s.prepare(rate, block);
    std::vector<FollowVoice> voices(2);
    for (auto& v : voices)
    {
        v.prepare(rate, block);
        v.active = true;
        v.gain = 1.0f;
    }
    voices[1].shiftSemitones = 4.0f;

    const auto input = shiftertest::sine(200.0, rate, block);
    juce::AudioBuffer<float> in(1, block), out(2, block);
    in.copyFrom(0, 0, input.data(), block);

    ScopedAllocationCounter counter;
    for (int i = 0; i < 40; ++i)
    {
        out.clear();
        s.process(in, out, voices, block);
    }
    EXPECT_EQ(counter.count(), 0);
}
