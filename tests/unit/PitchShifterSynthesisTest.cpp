/*
 * Tests the synthesis stage of PitchShifter in isolation and then as a whole. The fixture prepares
 * a shifter and writes hand-built analysis frames straight into its internal arrays through
 * PitchShifterTestAccess. It then calls renderVoice on one voice channel and reads back the
 * shifted magnitudes, target peaks, synthesis phases and energy gain. Each case resets its channel
 * first, so phases left by an earlier case cannot leak into the next. The PitchShifterSound tests
 * instead run long sines through the full render path and judge pitch and level from the output
 * spectrum.
 */
#include "support/PitchShifterTestAccess.h"
#include "support/ShifterTestSignals.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>

#include <map>

using Access = PitchShifterTestAccess;
using namespace shiftertest;

namespace
{
class SynthesisFixture : public ::testing::Test
{
protected:
    // Every fixture test relies on this prepare call having run before it touches the shifter's
    // arrays.
    void SetUp() override { shifter.prepare(rate, 512); }

    // A frame in which every listed bin is its own peak with phase 0 at its bin-centre frequency.
    void setFrame(const std::map<int, float>& magnitudes)
    {
        // Magnitude and phase are cleared so that only the listed bins carry energy in the frame.
        auto& m = Access::magnitude(shifter);
        std::fill(m.begin(), m.end(), 0.0f);
        std::fill(Access::phase(shifter).begin(), Access::phase(shifter).end(), 0.0f);
        // Each bin is made its own peak owner, so no bin follows another bin's peak, and each is
        // given its bin-centre frequency.
        for (int k = 0; k < bins; ++k)
        {
            Access::peakOwner(shifter)[static_cast<size_t>(k)] = k;
            Access::trueFrequency(shifter)[static_cast<size_t>(k)] = static_cast<float>(k * rate / frameSize);
        }
        for (const auto& [bin, value] : magnitudes)
            m[static_cast<size_t>(bin)] = value;
    }

    PitchShifter shifter;
};
} // namespace

TEST_F(SynthesisFixture, BinsMoveToRatioTimesTheirPositionWithTheirTargetPeaks)
{
    struct Case
    {
        const char* name;
        float ratio;
        std::map<int, float> in;
        std::map<int, float> shifted; // output bin -> magnitude; every other bin stays 0
        std::map<int, int> target;    // output bin -> target peak
    };
    const Case cases[] = {
        {"unity keeps every bin",
         1.0f,
         {{100, 1.0f}, {7, 0.5f}},
         {{100, 1.0f}, {7, 0.5f}},
         {{100, 100}, {7, 7}}},
        {"octave up doubles and drops the top half",
         2.0f,
         {{100, 1.0f}, {511, 0.25f}, {512, 1.0f}, {600, 1.0f}},
         {{200, 1.0f}, {1022, 0.25f}},
         {{200, 200}, {1022, 1022}}},
        {"halfway splits evenly and the peak rounds half up",
         1.5f,
         {{101, 1.0f}},
         {{151, 0.5f}, {152, 0.5f}},
         {{151, 152}, {152, 152}}},
        {"below bin 1 is lost", 0.75f, {{1, 1.0f}}, {{1, 0.75f}}, {{1, 1}}},
        {"collisions add and the highest source sets the peak",
         0.5f,
         {{200, 1.0f}, {201, 1.0f}},
         {{100, 1.5f}, {101, 0.5f}},
         {{100, 101}, {101, 101}}},
    };

    for (const auto& c : cases)
    {
        setFrame(c.in);
        // The reset clears the channel's running phases, so each case starts from the same state.
        shifter.voiceChannels[0].reset();
        // The final false marks the frame as not transient; the tie test passes true.
        shifter.renderVoice(shifter.voiceChannels[0], c.ratio, false);
        for (int k = 0; k < bins; ++k)
        {
            const auto it = c.shifted.find(k);
            const float expected = it == c.shifted.end() ? 0.0f : it->second;
            // Float equality is exact here, because the expected shares are sums and halves that
            // need no rounding.
            ASSERT_EQ(Access::shiftedMagnitude(shifter)[static_cast<size_t>(k)], expected)
                << c.name << " bin " << k;
        }
        for (const auto& [bin, peak] : c.target)
            EXPECT_EQ(Access::targetPeak(shifter)[static_cast<size_t>(bin)], peak)
                << c.name << " bin " << bin;
    }
}

TEST_F(SynthesisFixture, AnOutputPeakRestartsFromItsStrongestSourceAndATieKeepsTheEarlier)
{
    // Halving the pitch, source peaks 199 and 200 both land on output peak 100 (99.5 rounds up). Bin 199,
    // of magnitude 2, gives weight 1 to each of bins 99 and 100; bin 200 gives bin 100 its whole
    // magnitude. On a transient frame the peak restarts from the phase of its strongest single source,
    // and with no frequency it does not move from there.
    constexpr float earlierPhase = 0.7f, laterPhase = -1.3f;
    struct Case
    {
        const char* name;
        float laterMagnitude, phase;
    };
    const Case cases[] = {
        {"equal weight keeps the earlier source", 1.0f, earlierPhase},
        {"more weight takes over", 1.5f, laterPhase},
        {"less weight does not", 0.5f, earlierPhase},
    };
    for (const auto& c : cases)
    {
        setFrame({{199, 2.0f}, {200, c.laterMagnitude}});
        Access::phase(shifter)[199] = earlierPhase;
        Access::phase(shifter)[200] = laterPhase;
        // Both source peaks have their frequency zeroed; only the restart rule is left to set the
        // output phase.
        Access::trueFrequency(shifter)[199] = Access::trueFrequency(shifter)[200] = 0.0f;
        auto& channel = shifter.voiceChannels[0];
        channel.reset();
        shifter.renderVoice(channel, 0.5f, true);
        // The peak is asserted first, because the phase check only means something if both sources
        // really land on peak 100.
        ASSERT_EQ(Access::targetPeak(shifter)[100], 100) << c.name;
        EXPECT_EQ(channel.synthPhase[100], c.phase) << c.name;
    }
}

// The expected values imply how the gain is formed: the ratio of input amplitude to windowed
// synthesis is raised to the power 0.6, limited to between 0.5 and 2 before that power, and left
// at 1 on silence. For example, input that is 1.3 times the windowed synthesis gives 1.3^0.6.
TEST_F(SynthesisFixture, EnergyGainIsClampedAndNeutralOnSilence)
{
    auto& fifo = Access::analysisFifo(shifter);
    auto& y = Access::synthesisBuffer(shifter);
    const auto& w = Access::window(shifter);
    struct Case
    {
        const char* name;
        std::function<float(int)> input, synthesised;
        float gain, tolerance;
    };
    const Case cases[] = {
        {"silence", [](int) { return 0.0f; }, [](int) { return 0.0f; }, 1.0f, 0.0f},
        {"nothing synthesised", [](int) { return 0.5f; }, [](int) { return 0.0f; }, std::pow(2.0f, 0.6f),
         0.0f},
        {"far too loud", [](int) { return 0.0f; }, [](int) { return 0.5f; }, std::pow(0.5f, 0.6f), 0.0f},
        {"matched", [&](int i) { return y[static_cast<size_t>(i)] * w[static_cast<size_t>(i)]; },
         [](int i) { return std::sin(0.05f * static_cast<float>(i)); }, 1.0f, 1e-6f},
        {"thirty percent short",
         [&](int i) { return 1.3f * y[static_cast<size_t>(i)] * w[static_cast<size_t>(i)]; },
         [](int i) { return std::sin(0.05f * static_cast<float>(i)); }, std::pow(1.3f, 0.6f), 1e-5f},
    };
    for (const auto& c : cases)
    {
        // The synthesis must be written before the FIFO, since the matched cases build their input
        // from y as it is at that moment.
        for (int i = 0; i < frameSize; ++i)
            y[static_cast<size_t>(i)] = c.synthesised(i);
        for (int i = 0; i < frameSize; ++i)
            fifo[static_cast<size_t>(i)] = c.input(i);
        EXPECT_NEAR(Access::energyNormGain(shifter), c.gain, c.tolerance) << c.name;
    }
}

TEST_F(SynthesisFixture, ASilentFrameFinishesOneHopOfSilence)
{
    // A freshly prepared shifter has nothing in its FIFO, so analysis is expected to report no
    // frame.
    EXPECT_FALSE(Access::analyseFrame(shifter));
    auto& channel = shifter.voiceChannels[1];
    shifter.renderVoice(channel, 1.2f, false);

    EXPECT_EQ(Access::energyNormGain(shifter), 1.0f);
    // Even with no frame, the channel must still produce one full hop of zeros and leave its
    // overlap-add buffer empty.
    ASSERT_EQ(channel.available, hop);
    for (int i = 0; i < hop; ++i)
        ASSERT_EQ(channel.read(), 0.0f) << i;
    for (const float x : channel.overlapAdd)
        ASSERT_EQ(x, 0.0f);
}

TEST(PitchShifterSound, ASteadySineComesOutShiftedAtItsOwnLevel)
{
    struct Case
    {
        double frequency;
        float semitones;
    };
    const Case cases[] = {{220.0, 0.0f},  {440.0, 0.0f},  {1000.7, 0.0f}, {220.0, 1.0f},
                          {440.0, -1.0f}, {1000.7, 1.0f}, {311.1, 3.0f},  {440.0, 3.0f}};
    // The first 8192 output samples are skipped so that start-up latency does not enter the
    // measurements.
    constexpr size_t settle = 8192;
    constexpr size_t analysed = 32768;

    for (const auto& c : cases)
    {
        PitchShifter shifter;
        shifter.prepare(rate, 512);
        std::vector<FollowVoice> voices{shiftertest::soundingVoice(c.semitones)};
        const auto input = shiftertest::sine(c.frequency, rate, static_cast<int>(settle + analysed));
        const auto out = shiftertest::render(shifter, input, voices, 512);

        // For example, 440 Hz shifted up 3 semitones is expected at 440 · 2^(3/12) ≈ 523.25 Hz,
        // with up to 3 cents of error allowed.
        const double expected = c.frequency * std::pow(2.0, c.semitones / 12.0);
        const double cents = 1200.0 * std::log2(dominantFrequency(out, settle, rate) / expected);
        EXPECT_NEAR(cents, 0.0, 3.0) << c.frequency << " Hz shifted by " << c.semitones;

        // Output RMS is compared with input RMS over the same span, so 0 dB means the shift kept
        // the sine's level.
        const double levelDb = 20.0 * std::log10(rms(out, settle, analysed) / rms(input, settle, analysed));
        EXPECT_NEAR(levelDb, 0.0, 1.5) << c.frequency << " Hz shifted by " << c.semitones;

        // Running phases stay reduced however long the note lasts.
        for (const float p : shifter.voiceChannels[0].synthPhase)
            ASSERT_LE(std::abs(p), juce::MathConstants<float>::pi);
    }
}

TEST(PitchShifterSound, LevelHoldsAcrossPitchesForSmallCorrections)
{
    // Where a partial falls between bins decides how its moved bins line up; no pitch may lose the
    // voice. 677.3 Hz at -0.25 semitones once came out 42 dB down.
    std::vector<double> frequencies{677.3};
    // The sweep steps by 9 % from 120 Hz up to about 1460 Hz, giving 30 pitches; with 677.3 added
    // and three shift amounts, that makes 93 renders.
    for (double f = 120.0; f < 1500.0; f *= 1.09)
        frequencies.push_back(f);

    constexpr size_t settle = 8192;
    constexpr size_t measured = 8192;
    for (const float semitones : {-0.5f, -0.25f, 0.5f})
        for (const double f : frequencies)
        {
            PitchShifter shifter;
            shifter.prepare(rate, 512);
            std::vector<FollowVoice> voices{shiftertest::soundingVoice(semitones)};
            const auto input = shiftertest::sine(f, rate, static_cast<int>(settle + measured));
            const auto out = shiftertest::render(shifter, input, voices, 512);
            const double levelDb =
                20.0 * std::log10(rms(out, settle, measured) / rms(input, settle, measured));
            EXPECT_NEAR(levelDb, 0.0, 1.5) << f << " Hz shifted by " << semitones;
        }
}
