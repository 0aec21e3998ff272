#include "dsp/PitchDetector.h"
#include "dsp/BandPassPreFilter.h"
#include "support/ChainTestSignals.h"
#include "support/DspTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using Access = DspTestAccess;

// The difference function written as plainly as possible: one lag after another, each sum in ascending
// sample order, each difference in float and its square summed in double.
std::vector<float> referenceDifference(const std::vector<float>& x, int maxLag)
{
    const int n = static_cast<int>(x.size());
    std::vector<float> d(static_cast<size_t>(maxLag) + 1, 0.0f);
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        double sum = 0.0;
        for (int m = 0; m + tau < n; ++m)
        {
            const float diff = x[static_cast<size_t>(m)] - x[static_cast<size_t>(m + tau)];
            sum += static_cast<double>(diff) * static_cast<double>(diff);
        }
        d[static_cast<size_t>(tau)] = static_cast<float>(sum);
    }
    return d;
}

std::vector<float> sine(double sampleRate, double frequencyHz, int numSamples, float amplitude = 0.5f)
{
    std::vector<float> s(static_cast<size_t>(numSamples));
    for (int i = 0; i < numSamples; ++i)
        s[static_cast<size_t>(i)] =
            amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequencyHz * i / sampleRate));
    return s;
}

/** A voice gliding from 90 Hz to 1200 Hz in two seconds, with its octave and a little noise. */
std::vector<float> glide(double sampleRate)
{
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> x(static_cast<size_t>(2.0 * sampleRate));
    const double growth = std::pow(1200.0 / 90.0, 1.0 / static_cast<double>(x.size()));
    double hz = 90.0, phase = 0.0;
    for (auto& v : x)
    {
        phase += 2.0 * M_PI * hz / sampleRate;
        hz *= growth;
        v = static_cast<float>(0.4 * std::sin(phase) + 0.1 * std::sin(2.0 * phase + 0.3)) + noise(random);
    }
    return x;
}

/** How many floats apart two positive floats lie. */
int floatStepsBetween(float a, float b)
{
    uint32_t bitsA, bitsB;
    std::memcpy(&bitsA, &a, sizeof(a));
    std::memcpy(&bitsB, &b, sizeof(b));
    return static_cast<int>(bitsA > bitsB ? bitsA - bitsB : bitsB - bitsA);
}

// Pre-filters the signal and feeds the detector in blocks, as the processor does; returns the last result.
float detect(PitchDetector& detector, BandPassPreFilter& preFilter, const std::vector<float>& signal,
             int blockSize = 512)
{
    std::vector<float> filtered(static_cast<size_t>(blockSize));
    float pitch = 0.0f;
    for (size_t start = 0; start < signal.size(); start += static_cast<size_t>(blockSize))
    {
        const int count = static_cast<int>(std::min(signal.size() - start, static_cast<size_t>(blockSize)));
        preFilter.process(signal.data() + start, filtered.data(), count);
        pitch = detector.process(filtered.data(), count);
    }
    return pitch;
}

// The lag choice written as plainly as possible: the first dip below 0.1 followed down to its bottom,
// else the earliest of the smallest values if it lies below 0.2.
int plainLagChoice(const std::vector<float>& c, int lowestLag, int highestLag)
{
    for (int tau = lowestLag; tau <= highestLag; ++tau)
    {
        if (c[static_cast<size_t>(tau)] < 0.1f)
        {
            while (tau + 1 <= highestLag && c[static_cast<size_t>(tau + 1)] < c[static_cast<size_t>(tau)])
                ++tau;
            return tau;
        }
    }
    int best = lowestLag;
    for (int tau = lowestLag + 1; tau <= highestLag; ++tau)
        if (c[static_cast<size_t>(tau)] < c[static_cast<size_t>(best)])
            best = tau;
    return c[static_cast<size_t>(best)] < 0.2f ? best : -1;
}

/** One analysis from the difference function on, written plainly: the normalised difference with the
    running sums beneath it, the chosen lag and the pitch of the parabola through its neighbours. */
struct PlainAnalysis
{
    PlainAnalysis(const std::vector<float>& d, int lowestLag, int highestLag, double sampleRate)
        : cmnd(static_cast<size_t>(highestLag) + 1, 1.0f), runningSums(cmnd.size(), 0.0)
    {
        double sum = 0.0;
        for (size_t tau = 1; tau < cmnd.size(); ++tau)
        {
            sum += static_cast<double>(d[tau]);
            runningSums[tau] = sum;
            const float weighted = static_cast<float>(tau) * d[tau];
            cmnd[tau] = sum > 0.0 ? static_cast<float>(static_cast<double>(weighted) / sum) : 1.0f;
        }
        lag = plainLagChoice(cmnd, lowestLag, highestLag);
        refines = lag > 1 && lag < highestLag;
        float refined = static_cast<float>(lag);
        if (refines)
        {
            const float before = at(lag - 1), middle = at(lag), after = at(lag + 1);
            const float denominator = 2.0f * (2.0f * middle - before - after);
            if (std::abs(denominator) > 1e-9f)
                refined = static_cast<float>(lag) + (before - after) / denominator;
        }
        pitch = static_cast<float>(sampleRate / static_cast<double>(refined));
    }

    float at(int tau) const { return cmnd[static_cast<size_t>(tau)]; }

    std::vector<float> cmnd;
    std::vector<double> runningSums;
    int lag = -1;
    bool refines = false;
    float pitch = 0.0f;
};

constexpr double floatRounding = 0x1p-24; // relative, to nearest

/** A closed range of reals; every operation rounds outwards. */
struct Range
{
    double low, high;

    /** The range of a float operation's results whose exact values lie in this range. */
    Range roundedToFloat() const
    {
        const double room = floatRounding + 0x1p-50; // and this range's own double arithmetic
        return {low - std::abs(low) * room, high + std::abs(high) * room};
    }
    bool contains(double v) const { return low <= v && v <= high; }
};

Range operator+(Range a, Range b)
{
    return {a.low + b.low, a.high + b.high};
}
Range operator-(Range a, Range b)
{
    return {a.low - b.high, a.high - b.low};
}
Range operator*(double k, Range a) // k > 0
{
    return {k * a.low, k * a.high};
}
Range operator/(Range a, Range b) // b > 0 or b < 0 throughout
{
    const double q[] = {a.low / b.low, a.low / b.high, a.high / b.low, a.high / b.high};
    return {*std::min_element(std::begin(q), std::end(q)), *std::max_element(std::begin(q), std::end(q))};
}

/** Every pitch the refinement can give, in float with each of its roundings, from normalised
    differences before, at and after the lag that lie anywhere in their ranges; no bound (the whole
    positive line) where the range of the denominator straddles the refinement's threshold. */
Range refinedPitches(Range before, Range middle, Range after, int lag, double sampleRate)
{
    const Range denominator = 2.0 * ((2.0 * middle - before).roundedToFloat() - after).roundedToFloat();
    const double threshold = 1e-9f;
    const Range unbounded{0.0, std::numeric_limits<double>::infinity()};
    Range refined{static_cast<double>(lag), static_cast<double>(lag)};
    if (denominator.low > threshold || denominator.high < -threshold)
        refined =
            (refined + ((before - after).roundedToFloat() / denominator).roundedToFloat()).roundedToFloat();
    else if (denominator.low < -threshold || denominator.high > threshold)
        return unbounded;
    if (refined.low <= 0.0)
        return unbounded;
    return Range{sampleRate / refined.high, sampleRate / refined.low}.roundedToFloat();
}

struct Prepared
{
    explicit Prepared(double sampleRate)
    {
        detector.prepare(sampleRate);
        preFilter.prepare(sampleRate);
    }
    PitchDetector detector;
    BandPassPreFilter preFilter;
};
} // namespace

TEST(PitchDetector, WindowAndLagRangeFollowTheSampleRate)
{
    struct Case
    {
        double sampleRate;
        int windowSize, minLag, maxLag;
    };
    const Case cases[] = {
        {16000.0, 512, 8, 256},      {22050.0, 551, 11, 275},   {44100.0, 1103, 22, 551},
        {48000.0, 1200, 24, 600},    {96000.0, 2400, 48, 1200}, {192000.0, 4096, 96, 2048},
        {8000.0, 512, 4, 160},       {20400.0, 512, 10, 256},   {163820.0, 4096, 81, 2048},
        {1.0e9, 4096, 500000, 2048},
    };
    for (const auto& c : cases)
    {
        PitchDetector d;
        d.prepare(c.sampleRate);
        EXPECT_EQ(Access::windowSize(d), c.windowSize) << c.sampleRate;
        EXPECT_EQ(Access::minLag(d), c.minLag) << c.sampleRate;
        EXPECT_EQ(Access::maxLag(d), c.maxLag) << c.sampleRate;
    }
}

TEST(PitchDetector, ReturnsZeroUntilTheFirstWindowIsFull)
{
    // 4 × 256 = 1024 samples are fewer than the 1103 of the window at 44.1 kHz.
    Prepared p(44100.0);
    const auto signal = sine(44100.0, 440.0, 5 * 256);
    std::vector<float> filtered(256);
    for (int call = 0; call < 5; ++call)
    {
        p.preFilter.process(signal.data() + call * 256, filtered.data(), 256);
        const float pitch = p.detector.process(filtered.data(), 256);
        if (call < 4)
            EXPECT_EQ(pitch, 0.0f) << call;
        else
            EXPECT_NEAR(pitch, 440.0f, 5.0f);
    }
}

TEST(PitchDetector, SteadySines)
{
    struct Case
    {
        double sampleRate, frequencyHz;
        float expectedHz, tolerance; // expected 0: nothing is accepted
        float deepestDipAtLeast;     // lower bound of the smallest normalised difference in range
    };
    const Case cases[] = {
        {48000.0, 1000.0, 999.0f, 0.05f, 0.0f}, // the reversed refinement would give about 1001.0
        {48000.0, 440.0, 439.0f, 0.1f, 0.0f},
        {44100.0, 250.0, 253.9f, 0.15f, 0.1f}, // no dip below 0.1: only the fallback catches it
        {44100.0, 200.0, 0.0f, 0.0f, 0.2f},    // deepest dip about 0.21: not periodic enough
        {48000.0, 1990.0, 0.0f, 0.0f, 0.0f},   // computes about 2008 Hz, above the range
    };
    for (const auto& c : cases)
    {
        Prepared p(c.sampleRate);
        const float pitch = detect(p.detector, p.preFilter, sine(c.sampleRate, c.frequencyHz, 24000));
        EXPECT_NEAR(pitch, c.expectedHz, c.tolerance) << c.frequencyHz << " Hz at " << c.sampleRate;

        const auto& cmnd = Access::cmnd(p.detector);
        const auto first = cmnd.begin() + Access::minLag(p.detector);
        const auto last = cmnd.begin() + Access::maxLag(p.detector) + 1;
        EXPECT_GE(*std::min_element(first, last), c.deepestDipAtLeast) << c.frequencyHz;
    }
}

TEST(PitchDetector, ShippedDifferenceFunctionMatchesTheReferenceExactly)
{
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    auto noisy = [&](int n)
    {
        std::vector<float> x(static_cast<size_t>(n));
        for (auto& v : x)
            v = noise(random);
        return x;
    };
    auto voiced = [&](int n)
    {
        auto x = sine(48000.0, 220.0, n);
        const auto overtone = sine(48000.0, 660.0, n, 0.2f);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += overtone[i] + 0.01f * noise(random);
        return x;
    };

    struct Case
    {
        std::vector<float> frame;
        int maxLag;
    };
    const Case cases[] = {
        {noisy(1200), 600}, {voiced(1200), 600}, {noisy(1103), 551}, {voiced(4096), 2048},
        {noisy(512), 256},  {noisy(37), 18},     {noisy(9), 4},      {noisy(1200), 1},
        {noisy(1200), 35},  {noisy(40), 39},     {noisy(20), 25},
    };
    for (const auto& c : cases)
    {
        const auto expected = referenceDifference(c.frame, c.maxLag);
        std::vector<float> actual(expected.size(), -1.0f);
        PitchDetector::computeDifference(c.frame.data(), static_cast<int>(c.frame.size()), c.maxLag,
                                         actual.data());
        EXPECT_EQ(actual, expected) << c.frame.size() << " samples, lags up to " << c.maxLag;
    }
}

// The detector takes its difference function from the autocorrelation where the build has FFTW:
// d(τ) = E(0, N − τ) + E(τ, N) − 2 r(τ), with sums of squares and the correlation in double, where the
// plain formula rounds each difference to float before squaring it. Against the exact sum D(τ), the
// plain value lies within 3u·D(τ), u = 2^-24 (each difference and the result rounded to float), and the
// correlation's within u·D(τ) plus the transforms' round-off in double, well below 1e-11 of the frame's
// energy E. The detector sums the differences of the chosen lag's neighbours (τ − 1 to τ + 2) directly,
// so only the running sum beneath them, S(τ − 2), comes from the correlation: within 4u·S(τ − 2) +
// (τ − 2)·1e-11·E of the plain one. That bounds c(τ − 1), c(τ) and c(τ + 1), and the parabola through
// them, with every rounding of its float arithmetic allowed for, bounds the pitch: a few float steps at a
// clear dip, more at a flat one. The lag must be the plain one on voice, sibilance, silence, a loud tone,
// sines and a glide, at three rates and two block sizes. Without the correlation (a build without FFTW)
// the detector is the plain formula to the bit.
TEST(PitchDetector, CorrelationKeepsThePlainLagAndAPitchWithinItsRoundingBound)
{
    int analyses = 0, differing = 0, mostSteps = 0, widestSteps = 0;
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        const auto chain = chaintest::makeChainInput(rate);
        std::vector<float> input(chain.getReadPointer(0), chain.getReadPointer(0) + chain.getNumSamples());
        for (const double hz : {82.0, 196.0, 1046.0, 1760.0})
        {
            const auto tone = sine(rate, hz, static_cast<int>(rate / 2), 0.4f);
            input.insert(input.end(), tone.begin(), tone.end());
        }
        const auto gliding = glide(rate);
        input.insert(input.end(), gliding.begin(), gliding.end());

        for (const int block : {64, 256})
        {
            Prepared shipped(rate), direct(rate);
            ASSERT_TRUE(Access::correlates(shipped.detector)) << "the build has no FFTW";
            Access::useDirectDifference(direct.detector);
            const int n = Access::windowSize(shipped.detector);
            const int lowestLag = Access::minLag(shipped.detector),
                      highestLag = Access::maxLag(shipped.detector);
            std::vector<float> filtered(static_cast<size_t>(block));
            float held = 0.0f, heldDirect = 0.0f;
            for (size_t start = 0; start + static_cast<size_t>(block) <= input.size();
                 start += static_cast<size_t>(block))
            {
                shipped.preFilter.process(input.data() + start, filtered.data(), block);
                const float pitch = shipped.detector.process(filtered.data(), block);
                const float directPitch = direct.detector.process(filtered.data(), block);
                const auto where = [&]
                {
                    return std::to_string(rate) + " Hz, blocks of " + std::to_string(block) + ", sample " +
                           std::to_string(start);
                };

                const auto& centred = Access::centred(shipped.detector);
                double energy = 0.0;
                for (const float v : centred)
                    energy += static_cast<double>(v) * static_cast<double>(v);
                if (start + static_cast<size_t>(block) < static_cast<size_t>(n) ||
                    std::sqrt(energy / n) < 0.001)
                {
                    ASSERT_EQ(pitch, held) << where();
                    ASSERT_EQ(directPitch, heldDirect) << where();
                    continue;
                }

                // The direct form's difference function is the plain formula to the bit (as tested above).
                const PlainAnalysis plain(Access::difference(direct.detector), lowestLag, highestLag, rate);
                ASSERT_EQ(Access::chosenLag(shipped.detector), plain.lag) << where();
                const bool inRange = plain.pitch >= 50.0f && plain.pitch <= 2000.0f;
                ASSERT_EQ(directPitch, plain.lag >= 0 && inRange ? plain.pitch : heldDirect) << where();
                heldDirect = directPitch;
                if (plain.lag < 0)
                {
                    ASSERT_EQ(pitch, held) << where();
                    continue;
                }

                Range pitches{plain.pitch, plain.pitch};
                if (plain.refines)
                {
                    const int tau = plain.lag;
                    const auto sums = [&](int lag) { return plain.runningSums[static_cast<size_t>(lag)]; };
                    // 4u per lag beneath the neighbours (3u plain, u correlation; the factor covers their
                    // second-order terms) and the transforms' round-off per lag, and both running sums'
                    // own rounding in double.
                    const double sumError = 4.0002 * floatRounding * sums(tau - 2) +
                                            (tau - 2) * 1.0002e-11 * energy +
                                            2.0 * (tau + 1) * 0x1p-53 * sums(tau + 1);
                    const auto normalised = [&](int lag)
                    {
                        const double relative = sumError / (sums(lag) - sumError);
                        const double room =
                            (relative * (1.0 + floatRounding) + 2.0 * floatRounding + 0x1p-52) /
                            (1.0 - floatRounding);
                        const double c = plain.at(lag);
                        const Range range{c - std::abs(c) * room, c + std::abs(c) * room};
                        EXPECT_TRUE(range.contains(Access::cmnd(shipped.detector)[static_cast<size_t>(lag)]))
                            << where() << ", lag " << lag;
                        return range;
                    };
                    pitches =
                        refinedPitches(normalised(tau - 1), normalised(tau), normalised(tau + 1), tau, rate);
                }

                if (pitches.low >= 50.0 && pitches.high <= 2000.0)
                {
                    ASSERT_TRUE(pitches.contains(pitch))
                        << where() << ": " << pitch << " outside " << pitches.low << " to " << pitches.high;
                    ++analyses;
                    differing += pitch == plain.pitch ? 0 : 1;
                    mostSteps = std::max(mostSteps, floatStepsBetween(pitch, plain.pitch));
                    widestSteps = std::max(widestSteps, floatStepsBetween(static_cast<float>(pitches.low),
                                                                          static_cast<float>(pitches.high)));
                }
                else if (pitches.high < 50.0 || pitches.low > 2000.0)
                {
                    ASSERT_EQ(pitch, held) << where();
                }
                held = pitch;
            }
        }
    }
    ASSERT_GT(analyses, 10000);
    std::cout << analyses << " analyses, " << differing << " off the plain pitch, by at most " << mostSteps
              << " float steps; the widest bound spans " << widestSteps << "\n";
}

TEST(PitchDetector, AnalysesOnlyTheLatestWindow)
{
    // One long call and a fresh detector given only the last window agree exactly.
    const auto signal = sine(48000.0, 330.0, 5000);
    PitchDetector whole, tail;
    whole.prepare(48000.0);
    tail.prepare(48000.0);
    const int n = Access::windowSize(tail);

    const float fromWhole = whole.process(signal.data(), 5000);
    const float fromTail = tail.process(signal.data() + 5000 - n, n);
    EXPECT_NEAR(fromWhole, 330.0f, 6.0f);
    EXPECT_EQ(fromWhole, fromTail);
    EXPECT_EQ(Access::cmnd(whole), Access::cmnd(tail));

    // An empty call analyses the same history again.
    EXPECT_EQ(whole.process(nullptr, 0), fromWhole);
    EXPECT_EQ(Access::cmnd(whole), Access::cmnd(tail));
}

TEST(PitchDetector, HoldsThePitchUntilPrepared)
{
    Prepared p(48000.0);
    const float held = detect(p.detector, p.preFilter, sine(48000.0, 1000.0, 9600));
    ASSERT_NEAR(held, 999.0f, 0.05f);

    // Silence, a pitch above the range (a whole window of it) and a non-finite sample all leave the
    // held value alone.
    const std::vector<float> silence(4800, 0.0f);
    EXPECT_EQ(p.detector.process(silence.data(), 4800), held);
    Prepared other(48000.0);
    const auto high = sine(48000.0, 1990.0, 9600);
    std::vector<float> highFiltered(high.size());
    other.preFilter.process(high.data(), highFiltered.data(), 9600);
    EXPECT_EQ(p.detector.process(highFiltered.data(), 9600), held);
    const float nan = std::nanf("");
    EXPECT_EQ(p.detector.process(&nan, 1), held);

    p.detector.prepare(48000.0);
    EXPECT_EQ(p.detector.process(silence.data(), 4800), 0.0f);
    EXPECT_EQ(p.detector.process(silence.data(), 4800), 0.0f);
}

TEST(PitchDetector, EmptyLagRangeAcceptsNothing)
{
    // At 1 GHz the shortest lag (for 2000 Hz) lies beyond half the largest window.
    PitchDetector d;
    d.prepare(1.0e9);
    const auto loud = sine(1.0e9, 1.0e6, 8192);
    EXPECT_EQ(d.process(loud.data(), 8192), 0.0f);
}

TEST(PitchDetector, LagChoiceMatchesAPlainScan)
{
    PitchDetector d;
    d.prepare(48000.0);
    auto& c = Access::cmnd(d);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 random(3);
    std::uniform_real_distribution<float> undipped(0.1f, 1.0f);

    for (int trial = 0; trial < 400; ++trial)
    {
        const int lowestLag = 24 + trial % 9;
        const int highestLag = lowestLag + (trial < 100 ? trial % 20 : 600 - lowestLag);
        for (auto& v : c)
            v = undipped(random);
        auto at = [&](int offset) -> float&
        { return c[static_cast<size_t>(lowestLag + offset % (highestLag - lowestLag + 1))]; };

        // Deepest values that tie, NaNs and infinities scattered, a NaN or infinity first, a dip.
        const int kind = trial % 7;
        if (kind == 1)
            at(trial * 7) = at(trial * 13) = 0.15f;
        if (kind == 2)
            for (int k = 0; k < 30; ++k)
                at(trial * k) = k % 2 == 0 ? nan : 0.1f + 0.001f * static_cast<float>(k);
        if (kind == 3)
            at(0) = nan;
        if (kind == 4)
            at(0) = inf, at(trial) = inf;
        if (kind == 5)
            at(trial * 3) = 0.05f, at(trial * 3 + 1) = 0.04f;
        if (kind == 6)
            at(trial * 5) = 0.12f;

        ASSERT_EQ(Access::chosenLag(d, lowestLag, highestLag), plainLagChoice(c, lowestLag, highestLag))
            << "trial " << trial;
    }
}

TEST(BandPassPreFilter, PolesFollowTheSampleRate)
{
    struct Case
    {
        double sampleRate;
        float highPass, lowPass;
    };
    const Case cases[] = {{44100.0, 0.988667f, 0.565580f},
                          {48000.0, 0.989583f, 0.592385f},
                          {0.0, 0.0f, 0.0f},
                          {-1.0, 0.0f, 0.0f}};
    for (const auto& c : cases)
    {
        BandPassPreFilter f;
        f.prepare(c.sampleRate);
        EXPECT_NEAR(f.getHighPassPole(), c.highPass, 1e-6f) << c.sampleRate;
        EXPECT_NEAR(f.getLowPassPole(), c.lowPass, 1e-6f) << c.sampleRate;
        if (c.sampleRate > 0.0)
        {
            // Single-precision 2π·80 and 2π·4000 over the single-precision rate.
            const auto rate = static_cast<float>(c.sampleRate);
            EXPECT_EQ(f.getHighPassPole(), std::exp(-502.65485f / rate));
            EXPECT_EQ(f.getLowPassPole(), std::exp(-25132.742f / rate));
        }
    }
}

TEST(BandPassPreFilter, FirstOutputAndDecayOfAConstant)
{
    BandPassPreFilter f;
    f.prepare(48000.0);
    const float hp = f.getHighPassPole();
    const float lp = f.getLowPassPole();

    std::vector<float> input(48000, 0.7f), output(48000);
    f.process(input.data(), output.data(), 48000);
    EXPECT_EQ(output[0], 0.7f * hp * (1.0f - lp));
    EXPECT_GT(output[0], 0.0f);
    // Single-precision rounding of x + hpOut − lastInput leaves a floor of a few dozen ulps of x.
    EXPECT_LT(std::abs(output.back()), 1e-5f);
    EXPECT_LT(std::abs(output.back()), output[0] * 1e-4f);

    // A new preparation starts from a clear state.
    f.prepare(48000.0);
    f.process(input.data(), output.data(), 1);
    EXPECT_EQ(output[0], 0.7f * hp * (1.0f - lp));

    // Without a usable rate nothing passes.
    f.prepare(0.0);
    f.process(input.data(), output.data(), 100);
    EXPECT_EQ(*std::max_element(output.begin(), output.begin() + 100), 0.0f);
}
