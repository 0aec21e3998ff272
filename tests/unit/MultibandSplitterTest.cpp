/*
 * Tests the five-band crossover splitter from its parts upwards: the Butterworth section designs,
 * the coefficient glide of a single CrossoverBiquad, and then how MultibandSplitter limits and
 * spaces its crossovers, glides from its start-up crossovers to its working ones, handles block
 * lengths and channel counts, and shapes each band. Each splitter test prepares a splitter, runs
 * blocks through split or splitInBlocks, and reads private state (stages, coefficients, glide
 * counters, filter histories) through DspTestAccess. Coefficient and band comparisons use exact
 * equality, because the glide and the block handling are expected to be bit-reproducible.
 */
#include "dsp/MultibandSplitter.h"
#include "support/DspTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
using Access = DspTestAccess;
using Buffer = juce::AudioBuffer<float>;
using Bands = std::array<Buffer, MultibandSplitter::numBands>;

// Sixteen stages, four per crossover: stage k belongs to crossover k / 4 and is a low-pass for k %
// 4 of 0 or 1 and a high-pass for 2 or 3, the mapping the design checks below rely on.
constexpr int numStages = 16;

// Evaluates the section's transfer function at one frequency, with z1 standing for z^-1 on the
// unit circle. At 0 Hz z1 = 1 and the result is (b0 + b1 + b2) / (1 + a1 + a2), the DC gain. At
// half the rate z1 = -1, giving (b0 - b1 + b2) / (1 - a1 + a2).
std::complex<double> sectionResponse(const BiquadCoefficients& k, double frequencyHz, double sampleRate)
{
    const auto z1 = std::polar(1.0, -2.0 * M_PI * frequencyHz / sampleRate);
    const auto z2 = z1 * z1;
    return (k.b0 + k.b1 * z1 + k.b2 * z2) / (1.0 + k.a1 * z1 + k.a2 * z2);
}

// Exact comparison of all five fields with no tolerance, since the glide tests require the target
// to be reached to the bit.
bool sameCoefficients(const BiquadCoefficients& a, const BiquadCoefficients& b)
{
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

// Every band gets the same shape and is zeroed, so any sample the splitter does not write reads
// back as zero.
Bands makeBands(int channels, int samples)
{
    Bands bands;
    for (auto& b : bands)
    {
        b.setSize(channels, samples);
        b.clear();
    }
    return bands;
}

// Passes the bands to process in index order, lowest band first.
void split(MultibandSplitter& s, const Buffer& input, Bands& bands)
{
    s.process(input, bands[0], bands[1], bands[2], bands[3], bands[4]);
}

// Splits the input in consecutive blocks of the given lengths; returns the bands of the whole signal.
Bands splitInBlocks(MultibandSplitter& s, const Buffer& input, const std::vector<int>& lengths)
{
    // The lengths may sum to less than the input but not more; a zero length is allowed and yields
    // an empty block. Each block's bands are copied into the whole-signal bands at the block's
    // start offset.
    const int channels = input.getNumChannels();
    Bands whole = makeBands(channels, input.getNumSamples());
    int start = 0;
    for (const int length : lengths)
    {
        Buffer block(channels, length);
        for (int c = 0; c < channels; ++c)
            block.copyFrom(c, 0, input, c, start, length);
        Bands bands = makeBands(channels, length);
        split(s, block, bands);
        for (int k = 0; k < MultibandSplitter::numBands; ++k)
            for (int c = 0; c < channels; ++c)
                whole[static_cast<size_t>(k)].copyFrom(c, start, bands[static_cast<size_t>(k)], c, 0, length);
        start += length;
    }
    return whole;
}

// A fixed seed gives the same buffer on every run, with values uniform in [-0.5, 0.5).
Buffer noise(int channels, int samples, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    Buffer b(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample(c, i, uniform(random));
    return b;
}

// Buffers of different shape count as different; otherwise every sample must match exactly.
bool identical(const Buffer& a, const Buffer& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(c, i) != b.getSample(c, i))
                return false;
    return true;
}

// Runs the splitter on silence until the start-up glide is over; the histories stay zero.
void finishGlide(MultibandSplitter& s, int channels, double sampleRate)
{
    // 0.05 s is longer than any glide these tests use: at 96 kHz it is 4800 samples against a
    // 768-sample glide. A newly constructed AudioBuffer's samples are undefined, so the copy is
    // cleared before use.
    const Buffer silence(channels, static_cast<int>(sampleRate * 0.05));
    Buffer zeroed(silence);
    zeroed.clear();
    Bands bands = makeBands(channels, zeroed.getNumSamples());
    split(s, zeroed, bands);
    // Only stage 0 is checked, because every stage shares the same glide count, as
    // StartUpGlideLength shows.
    ASSERT_EQ(Access::rampRemaining(Access::stage(s, 0)), 0);
}
} // namespace

// Low-pass and high-pass designs share a denominator, have symmetric numerators (b0 == b2), unit
// gain at DC and at half the rate respectively, and a gain of sqrt(0.5) at the cut-off. The
// squared low-pass plus the squared high-pass then has unit magnitude at every frequency.
TEST(ButterworthDesign, PairsFormLinkwitzRileyCrossovers)
{
    // Two low-pass sections plus two high-pass sections of one design sum to an all-pass, and each
    // section is 3 dB down at its cut-off.
    struct Case
    {
        double sampleRate, frequencyHz;
    };
    // Includes the four working crossovers, the 3920 Hz limit that an 8 kHz rate imposes, and the
    // lowest allowed crossover of 20 Hz.
    const Case cases[] = {{44100.0, 80.0},   {48000.0, 324.0}, {48000.0, 1262.0},
                          {96000.0, 5024.0}, {8000.0, 3920.0}, {44100.0, 20.0}};
    for (const auto& c : cases)
    {
        const auto lp = designButterworthLowPass(c.sampleRate, c.frequencyHz);
        const auto hp = designButterworthHighPass(c.sampleRate, c.frequencyHz);
        EXPECT_EQ(lp.b0, lp.b2);
        EXPECT_EQ(hp.b0, hp.b2);
        EXPECT_EQ(lp.a1, hp.a1);
        EXPECT_EQ(lp.a2, hp.a2);
        EXPECT_NEAR(std::abs(sectionResponse(lp, 0.0, c.sampleRate)), 1.0, 1e-9);
        EXPECT_NEAR(std::abs(sectionResponse(hp, c.sampleRate / 2.0, c.sampleRate)), 1.0, 1e-9);
        EXPECT_NEAR(std::abs(sectionResponse(lp, c.frequencyHz, c.sampleRate)), std::sqrt(0.5), 1e-9);
        EXPECT_NEAR(std::abs(sectionResponse(hp, c.frequencyHz, c.sampleRate)), std::sqrt(0.5), 1e-9);

        // Sweeps upwards from 10 Hz in 10 % steps and stops below half the rate.
        for (double f = 10.0; f < c.sampleRate / 2.0; f *= 1.1)
        {
            const auto l = sectionResponse(lp, f, c.sampleRate);
            const auto h = sectionResponse(hp, f, c.sampleRate);
            EXPECT_NEAR(std::abs(l * l + h * h), 1.0, 1e-9) << c.frequencyHz << " Hz crossover at " << f;
        }
    }
}

// rampTo only arms the glide; the coefficients move on each advanceGlide and never inside
// processSample. After n steps they must equal the target exactly and then stay there. The lengths
// include 353 and 384, the start-up glide lengths at 44.1 and 48 kHz.
TEST(CrossoverBiquad, GlideEndsExactlyOnTheTarget)
{
    const BiquadCoefficients start{0.1, 0.2, 0.1, -1.6, 0.7};
    const BiquadCoefficients target{0.9, -1.8, 0.9, -1.7, 0.73};
    for (const int n : {1, 2, 3, 353, 384, 1000})
    {
        CrossoverBiquad b;
        b.prepare(2);
        b.setCoefficients(start);
        b.rampTo(target, n);
        EXPECT_EQ(Access::rampRemaining(b), n);
        EXPECT_TRUE(sameCoefficients(Access::coefficients(b), start)) << "a glide starts with the next step";

        for (int i = 1; i <= n; ++i)
        {
            b.advanceGlide();
            const double x = std::sin(i * 0.1);
            const auto before = Access::coefficients(b);
            b.processSample(0, x);
            b.processSample(1, -x);
            EXPECT_TRUE(sameCoefficients(Access::coefficients(b), before))
                << "filtering changed a coefficient";
            if (i == 1 && n > 1)
            {
                // The first step adds (target - start) × (1 / n), the same expression the test
                // computes. It is skipped for n = 1 because that single step must land exactly on
                // the target.
                EXPECT_EQ(Access::coefficients(b).b0, start.b0 + (target.b0 - start.b0) * (1.0 / n));
            }
        }
        EXPECT_TRUE(sameCoefficients(Access::coefficients(b), target)) << n;
        EXPECT_EQ(Access::rampRemaining(b), 0);
        b.advanceGlide();
        EXPECT_TRUE(sameCoefficients(Access::coefficients(b), target)) << n;
    }
}

// After two of four steps from 1.0 towards 2.0, b0 is 1.0 + 2 × 0.25 = 1.5. A new rampTo measures
// its step from there: (0.5 - 1.5) / 8 = -0.125 for b0, and 1.0 / 8 for b1, which started at zero.
TEST(CrossoverBiquad, NewGlideStartsFromTheCoefficientsReached)
{
    CrossoverBiquad b;
    b.prepare(1);
    b.setCoefficients({1.0, 0.0, 0.0, 0.0, 0.0});
    b.rampTo({2.0, 0.0, 0.0, 0.0, 0.0}, 4);
    b.advanceGlide();
    b.advanceGlide();
    EXPECT_EQ(Access::coefficients(b).b0, 1.5);

    b.rampTo({0.5, 1.0, 0.0, 0.0, 0.0}, 8);
    EXPECT_EQ(Access::rampRemaining(b), 8);
    EXPECT_EQ(Access::step(b).b0, (0.5 - 1.5) * (1.0 / 8));
    EXPECT_EQ(Access::step(b).b1, 1.0 * (1.0 / 8));
    for (int i = 0; i < 8; ++i)
        b.advanceGlide();
    EXPECT_TRUE(sameCoefficients(Access::coefficients(b), {0.5, 1.0, 0.0, 0.0, 0.0}));

    // A glide of no steps is an immediate change.
    b.rampTo({0.25, 0.0, 0.0, 0.0, 0.0}, 0);
    EXPECT_EQ(Access::coefficients(b).b0, 0.25);
    EXPECT_EQ(Access::rampRemaining(b), 0);
}

// Magnitudes below 1e-20 are stored as zero, and 1e-20 itself is kept. This is checked in each of
// the five fields, both for an immediate set and for the end of a three-step glide.
TEST(CrossoverBiquad, TinyCoefficientsAreStoredAsZero)
{
    struct Case
    {
        double given, stored;
    };
    const Case cases[] = {{1e-21, 0.0},   {-1e-21, 0.0},    {9.9e-21, 0.0}, {-9.9e-21, 0.0},
                          {1e-20, 1e-20}, {-1e-20, -1e-20}, {0.25, 0.25},   {0.0, 0.0}};
    for (const auto& c : cases)
    {
        for (int position = 0; position < 5; ++position)
        {
            BiquadCoefficients given{0.5, 0.5, 0.5, 0.5, 0.5};
            BiquadCoefficients expected = given;
            // Parallel pointer arrays let one position index pick the same field in both the input
            // and the expected coefficients.
            double* givenFields[] = {&given.b0, &given.b1, &given.b2, &given.a1, &given.a2};
            double* expectedFields[] = {&expected.b0, &expected.b1, &expected.b2, &expected.a1, &expected.a2};
            *givenFields[position] = c.given;
            *expectedFields[position] = c.stored;

            CrossoverBiquad atOnce;
            atOnce.setCoefficients(given);
            EXPECT_TRUE(sameCoefficients(Access::coefficients(atOnce), expected))
                << c.given << " @" << position;

            CrossoverBiquad gliding;
            gliding.rampTo(given, 3);
            for (int i = 0; i < 3; ++i)
                gliding.advanceGlide();
            EXPECT_TRUE(sameCoefficients(Access::coefficients(gliding), expected))
                << c.given << " @" << position;
        }
    }
}

// Requested crossovers are sorted, raised to at least 20 Hz, limited at the top and then pushed at
// least 1 Hz above their predecessor. The 44.1 kHz limit of 21609 equals 0.49 × 44100. For {10,
// 15, 20, 5}, every value becomes 20, and the spacing turns them into 20, 21, 22 and 23. In the
// last case 1000.5 is pushed up to 1001.
TEST(MultibandSplitter, RequestedCrossoversAreLimitedSortedAndSpaced)
{
    struct Case
    {
        double sampleRate;
        std::array<double, 4> requested, active;
    };
    const Case cases[] = {
        {48000.0, {6000.0, 200.0, 2500.0, 800.0}, {200.0, 800.0, 2500.0, 6000.0}},
        {48000.0, {10.0, 15.0, 20.0, 5.0}, {20.0, 21.0, 22.0, 23.0}},
        {44100.0, {30000.0, 30000.0, 30000.0, 30000.0}, {21609.0, 21610.0, 21611.0, 21612.0}},
        {48000.0, {1000.0, 1000.5, 999.0, 5000.0}, {999.0, 1000.0, 1001.0, 5000.0}},
    };
    for (const auto& c : cases)
    {
        MultibandSplitter s;
        s.prepare(c.sampleRate, 2, 64);
        Access::crossoverHz(s) = c.requested;
        // Setting the dirty flag makes updateCrossovers act on the written values; the test also
        // requires the flag to be cleared afterwards.
        Access::dirty(s) = true;
        s.updateCrossovers(false);
        EXPECT_EQ(Access::activeCrossoverHz(s), c.active) << c.requested[0];
        EXPECT_FALSE(Access::dirty(s));
    }
}

// Preparing again after processing at another rate resets the state. A block size of 0 is stored
// as 1, the working crossovers return to their defaults and stay pending, and every stage holds
// the start-up design at the new rate with no glide and zeroed histories of four values per
// channel.
TEST(MultibandSplitter, PreparationDesignsStartUpCrossoversAndLeavesTheWorkingOnesPending)
{
    MultibandSplitter s;
    Buffer input = noise(2, 256, 1);
    Bands bands = makeBands(2, 256);
    s.prepare(48000.0, 2, 256);
    split(s, input, bands);

    s.prepare(44100.0, 2, 0);
    EXPECT_EQ(Access::blockSize(s), 1);
    EXPECT_TRUE(Access::dirty(s));
    EXPECT_EQ(Access::crossoverHz(s), (std::array<double, 4>{80.0, 324.0, 1262.0, 5024.0}));
    EXPECT_EQ(Access::activeCrossoverHz(s), (std::array<double, 4>{200.0, 800.0, 2500.0, 6000.0}));
    for (int k = 0; k < numStages; ++k)
    {
        const auto& stage = Access::stage(s, k);
        const double f = Access::activeCrossoverHz(s)[static_cast<size_t>(k / 4)];
        const bool lowPass = (k / 2) % 2 == 0;
        const auto design =
            lowPass ? designButterworthLowPass(44100.0, f) : designButterworthHighPass(44100.0, f);
        EXPECT_TRUE(sameCoefficients(Access::coefficients(stage), design)) << k;
        EXPECT_EQ(Access::rampRemaining(stage), 0);
        ASSERT_EQ(Access::historyLength(stage), 2u);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(Access::histories(stage, c), (std::array<double, 4>{}));
    }
}

// The first process call after prepare designs the pending working crossovers and starts a glide
// whose length in samples equals the rate × 0.008, rounded (44100 × 0.008 = 352.8, giving 353).
// Each block's frames are subtracted from it. With 128-sample blocks at 44.1 kHz the count goes
// 353 → 225 → 97 → 0. At 8 kHz the top crossover is limited to 3920.
TEST(MultibandSplitter, StartUpGlideLength)
{
    struct Case
    {
        double sampleRate;
        int blockSize;
        std::vector<int> remainingAfterEachBlock;
        std::array<double, 4> live;
    };
    const std::array<double, 4> working{80.0, 324.0, 1262.0, 5024.0};
    const Case cases[] = {
        {44100.0, 0, {353}, working},
        {48000.0, 0, {384}, working},
        {88200.0, 0, {706}, working},
        {96000.0, 0, {768}, working},
        {44100.0, 128, {225, 97, 0}, working},
        {48000.0, 383, {1, 0}, working},
        {8000.0, 0, {64}, {80.0, 324.0, 1262.0, 3920.0}},
    };
    for (const auto& c : cases)
    {
        MultibandSplitter s;
        s.prepare(c.sampleRate, 2, 512);
        // An empty block designs the pending change and starts its glide without filtering anything.
        Buffer block = noise(2, c.blockSize, 3);
        Bands bands = makeBands(2, c.blockSize);
        for (const int remaining : c.remainingAfterEachBlock)
        {
            split(s, block, bands);
            for (int k = 0; k < numStages; ++k)
                ASSERT_EQ(Access::rampRemaining(Access::stage(s, k)), remaining)
                    << c.sampleRate << " stage " << k;
        }
        EXPECT_EQ(Access::activeCrossoverHz(s), c.live);
        // The coefficients are compared with the designs only once the glide has ended, because
        // they must then equal them exactly.
        if (c.remainingAfterEachBlock.back() == 0)
        {
            for (int k = 0; k < numStages; ++k)
            {
                const double f = c.live[static_cast<size_t>(k / 4)];
                const bool lowPass = (k / 2) % 2 == 0;
                const auto design = lowPass ? designButterworthLowPass(c.sampleRate, f)
                                            : designButterworthHighPass(c.sampleRate, f);
                EXPECT_TRUE(sameCoefficients(Access::coefficients(Access::stage(s, k)), design)) << k;
            }
        }
    }
}

TEST(MultibandSplitter, ChangeWithoutGlideTimeAppliesAtOnce)
{
    MultibandSplitter s;
    s.prepare(48000.0, 1, 64);
    // With no glide time, the first call, even on an empty block, installs the working designs at
    // once.
    Access::rampMs(s) = 0.0;
    Bands bands = makeBands(1, 0);
    split(s, Buffer(1, 0), bands);
    for (int k = 0; k < numStages; ++k)
        EXPECT_EQ(Access::rampRemaining(Access::stage(s, k)), 0);
    EXPECT_TRUE(
        sameCoefficients(Access::coefficients(Access::stage(s, 0)), designButterworthLowPass(48000.0, 80.0)));
}

// The splits include a zero-length block, a boundary at frame 353 where the 44.1 kHz glide ends,
// and a single 1024-frame block, which is longer than the prepared 512.
TEST(MultibandSplitter, BlockBoundariesDoNotMatter)
{
    // Bit-identical bands whatever the block lengths, during the start-up glide and after it.
    const Buffer input = noise(2, 1024, 5);
    MultibandSplitter reference;
    reference.prepare(44100.0, 2, 512);
    const Bands expected = splitInBlocks(reference, input, {512, 512});

    const std::vector<int> splits[] = {
        {100, 412, 100, 412}, {128, 128, 128, 128, 512}, {1, 511, 0, 512}, {353, 1, 670}, {1024}};
    for (const auto& lengths : splits)
    {
        MultibandSplitter s;
        s.prepare(44100.0, 2, 512);
        const Bands actual = splitInBlocks(s, input, lengths);
        for (size_t k = 0; k < actual.size(); ++k)
            EXPECT_TRUE(identical(actual[k], expected[k])) << "band " << k << ", first block " << lengths[0];
    }
}

// A block longer than the prepared size grows the internal buffers to that size instead of
// failing. The result matches ten 60-frame blocks bit for bit.
TEST(MultibandSplitter, LongerBlockGrowsTheInternalBuffers)
{
    MultibandSplitter s;
    s.prepare(48000.0, 2, 64);
    EXPECT_EQ(Access::blockSize(s), 64);
    const Buffer input = noise(2, 600, 9);
    const Bands grown = splitInBlocks(s, input, {600});
    EXPECT_EQ(Access::blockSize(s), 600);

    MultibandSplitter small;
    small.prepare(48000.0, 2, 64);
    const Bands expected = splitInBlocks(small, input, std::vector<int>(600 / 60, 60));
    for (size_t k = 0; k < grown.size(); ++k)
        EXPECT_TRUE(identical(grown[k], expected[k])) << k;
}

// A one-channel block after a stereo one must touch only channel 0. The channel 1 histories and
// the channel 1 samples of every band stay as they were, while each band's channel 0 is rewritten.
TEST(MultibandSplitter, MonoBlockLeavesTheSecondChannelAlone)
{
    MultibandSplitter s;
    s.prepare(48000.0, 2, 256);
    const Buffer stereo = noise(2, 256, 11);
    Bands bands = makeBands(2, 256);
    split(s, stereo, bands);

    std::vector<std::array<double, 4>> secondChannel;
    for (int k = 0; k < numStages; ++k)
        secondChannel.push_back(Access::histories(Access::stage(s, k), 1));
    Bands before = bands;

    const Buffer mono = noise(1, 256, 12);
    split(s, mono, bands);
    for (int k = 0; k < numStages; ++k)
    {
        EXPECT_EQ(Access::histories(Access::stage(s, k), 1), secondChannel[static_cast<size_t>(k)]) << k;
        // The channel 0 histories now differ from the untouched channel 1 ones, which shows that
        // the mono block did update channel 0.
        EXPECT_NE(Access::histories(Access::stage(s, k), 0), Access::histories(Access::stage(s, k), 1)) << k;
    }
    for (size_t k = 0; k < bands.size(); ++k)
    {
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(bands[k].getSample(1, i), before[k].getSample(1, i)) << "band " << k;
        EXPECT_FALSE(identical(bands[k], before[k])) << "channel 0 of band " << k << " was not written";
    }
}

TEST(MultibandSplitter, BandsAreTheCrossoverTreeAndSumNearlyFlat)
{
    // The impulse response of every band, once the glide has ended, against the tree of Linkwitz-Riley
    // filters designed at the working crossovers: band 0 = LP0, band 1 = HP0·LP1, band 2 = HP0·HP1·LP2,
    // band 3 = HP0·HP1·HP2·LP3, band 4 = HP0·HP1·HP2·HP3, each filter a squared Butterworth section.
    // Without all-pass compensation of the lower bands their sum is not exactly flat: it dips by up to
    // 0.82 dB between the crossovers and never rises above 0 dB.
    for (const double sampleRate : {44100.0, 48000.0, 96000.0})
    {
        MultibandSplitter s;
        const int length = 16384;
        s.prepare(sampleRate, 1, length);
        // The glide is finished first, so that the impulse response reflects the working
        // crossovers alone.
        finishGlide(s, 1, sampleRate);

        Buffer impulse(1, length);
        impulse.clear();
        impulse.setSample(0, 0, 1.0f);
        Bands bands = makeBands(1, length);
        split(s, impulse, bands);

        const std::array<double, 4> crossovers{80.0, 324.0, 1262.0, 5024.0};
        double deepestDipDb = 0.0;
        double highestDb = -100.0;
        // Steps up from 20 Hz by 7 % per point. Each band's response is taken as the discrete-time
        // Fourier sum of its impulse response at that frequency.
        for (double f = 20.0; f < 20000.0; f *= 1.07)
        {
            std::array<std::complex<double>, 5> expected;
            std::complex<double> highPasses = 1.0;
            for (size_t i = 0; i < 4; ++i)
            {
                const auto lp =
                    sectionResponse(designButterworthLowPass(sampleRate, crossovers[i]), f, sampleRate);
                const auto hp =
                    sectionResponse(designButterworthHighPass(sampleRate, crossovers[i]), f, sampleRate);
                // highPasses carries the squared high-passes of the lower crossovers. For band 2
                // this gives HP0² · HP1² · LP2², and after the loop band 4 is the product of all
                // four squared high-passes.
                expected[i] = highPasses * lp * lp;
                highPasses *= hp * hp;
            }
            expected[4] = highPasses;

            std::complex<double> sum = 0.0;
            for (size_t k = 0; k < bands.size(); ++k)
            {
                std::complex<double> measured = 0.0;
                const float* samples = bands[k].getReadPointer(0);
                const auto rotation = std::polar(1.0, -2.0 * M_PI * f / sampleRate);
                std::complex<double> phasor = 1.0;
                for (int n = 0; n < length; ++n, phasor *= rotation)
                    measured += static_cast<double>(samples[n]) * phasor;
                EXPECT_LT(std::abs(measured - expected[k]), 1e-5) << "band " << k << " at " << f << " Hz";
                sum += measured;
            }
            const double db = 20.0 * std::log10(std::abs(sum));
            deepestDipDb = std::min(deepestDipDb, db);
            highestDb = std::max(highestDb, db);
        }
        EXPECT_GT(deepestDipDb, -0.85) << sampleRate;
        EXPECT_LT(highestDb, 0.001) << sampleRate;
    }
}

// With zero channels, 100 frames still advance the 384-frame glide at 48 kHz to 284, and the
// coefficients reached match those of a stereo splitter fed the same number of frames.
TEST(MultibandSplitter, BlockWithoutChannelsStillGlides)
{
    // The glide counts sample frames, whatever channels a frame holds.
    MultibandSplitter empty, stereo;
    empty.prepare(48000.0, 2, 512);
    stereo.prepare(48000.0, 2, 512);
    Bands bands = makeBands(2, 100);
    split(empty, Buffer(0, 100), bands);
    split(stereo, noise(2, 100, 4), bands);
    for (int k = 0; k < numStages; ++k)
    {
        EXPECT_EQ(Access::rampRemaining(Access::stage(empty, k)), 284) << k;
        EXPECT_TRUE(sameCoefficients(Access::coefficients(Access::stage(empty, k)),
                                     Access::coefficients(Access::stage(stereo, k))))
            << k;
    }
}
