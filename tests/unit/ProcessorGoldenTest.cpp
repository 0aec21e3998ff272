// Golden output of the whole processor. Fixed inputs are rendered at a few settings and block sizes and
// compared with tables recorded in tests/golden/, so that a change meant only to make the chain faster
// cannot change what it computes unnoticed:
// - the delayed processed path and the meters must match bit for bit (checksums of the bit patterns),
//   and so must the output wherever the voice is not mixed into it;
// - a few sample windows of the delayed path are kept in the table too, and must lie within 1e-6, so a
//   failure also shows how far the samples moved;
// - the detected pitch of a few runs of blocks must lie within one float step (2.5e-4 cents): the
//   detector's difference function goes through an FFT, whose rounding may differ between machines;
// - the voice amplifies rounding (peak picking, phase propagation), so it is compared by level and by
//   the frequency of its dominant partial.
// BRINDLEMORROW_REGENERATE_GOLDEN=1 rewrites the tables from the current code instead of comparing.

#include "support/ChainTestSignals.h"
#include "support/ProcessorTestAccess.h"
#include "support/Spectrum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>

using Access = BrindlemorrowAudioProcessorTestAccess;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int windowLength = 8;
constexpr size_t spectrumLength = size_t{1} << 15; // what dominantFrequency reads

/** 64-bit FNV-1a over the bit patterns of the values it is fed. */
class BitHash
{
public:
    template <typename T> void add(T value)
    {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (const auto b : bytes)
            hash = (hash ^ b) * 1099511628211u;
    }
    std::string hex() const
    {
        std::ostringstream s;
        s << std::hex << std::setw(16) << std::setfill('0') << hash;
        return s.str();
    }

private:
    uint64_t hash = 14695981039346656037u;
};

struct Settings
{
    float enable = 1.0f, deess = 0.0f, comp = 0.0f, top = 0.5f, pitchfollow = 0.3f, input = 0.5f, main = 0.5f,
          unison = 0.5f;
};

struct GoldenCase
{
    const char* name;
    int blockSize;
    Settings settings;

    /** Whether the output is built from the bit-exact paths alone. */
    bool outputIsExact() const { return settings.unison == 0.0f || settings.enable == 0.0f; }
};

void PrintTo(const GoldenCase& c, std::ostream* os)
{
    *os << c.name;
}

// enable, deess, comp, top, pitchfollow, input, main, unison
const GoldenCase goldenCases[] = {
    {"defaults_64", 64, Settings{}},
    {"defaults_512", 512, Settings{}},
    {"hot_64", 64, Settings{1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 0.3f, 1.0f}},
    {"hot_512", 512, Settings{1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 0.3f, 1.0f}},
    {"novoice_100", 100, Settings{1.0f, 0.5f, 0.4f, 0.25f, 0.0f, 0.5f, 0.5f, 0.0f}},
    {"enableoff_64", 64, Settings{0.0f, 0.6f, 0.6f, 0.7f, 0.3f, 0.5f, 0.5f, 0.5f}},
};

// Sample windows of the delayed path (start in samples) and the stretches whose voice is measured (start
// in seconds): in a sibilant burst, in the sung tone and in the loud tone, allowing for the delays.
constexpr int windowStarts[] = {25200, 57600, 120000};
constexpr double voiceStarts[] = {0.25, 2.1};

/** What one rendering yields, in the form the table keeps. */
struct Record
{
    std::map<std::string, std::string> hashes;
    std::vector<std::pair<std::string, std::vector<float>>> windows;
    std::vector<std::pair<double, std::pair<double, double>>> voice; // start, (level dB, frequency Hz)
};

Record render(const GoldenCase& c)
{
    BrindlemorrowAudioProcessor p;
    const auto& s = c.settings;
    const std::pair<const char*, float> parameters[] = {
        {"enable", s.enable},           {"deess", s.deess}, {"comp", s.comp}, {"top", s.top},
        {"pitchfollow", s.pitchfollow}, {"input", s.input}, {"main", s.main}, {"unison", s.unison},
    };
    for (const auto& [id, value] : parameters)
        p.apvts.getParameter(id)->setValueNotifyingHost(value);
    p.setRateAndBufferSizeDetails(sampleRate, c.blockSize);
    p.prepareToPlay(sampleRate, c.blockSize);

    const auto input = chaintest::makeChainInput(sampleRate);
    const int length = input.getNumSamples();
    std::vector<std::vector<float>> delayed(2, std::vector<float>(static_cast<size_t>(length)));
    std::vector<float> voice(static_cast<size_t>(length));
    std::vector<float> pitches;
    BitHash delayedHash, outputHash, meterHash;

    juce::AudioBuffer<float> buffer(2, c.blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += c.blockSize)
    {
        const int count = juce::jmin(c.blockSize, length - start);
        buffer.setSize(2, count, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom(ch, 0, input, ch, start, count);
        p.processBlock(buffer, midi);

        const auto& d = Access::delayedProcessedBuffer(p);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < count; ++i)
            {
                delayedHash.add(d.getSample(ch, i));
                outputHash.add(buffer.getSample(ch, i));
                delayed[static_cast<size_t>(ch)][static_cast<size_t>(start + i)] = d.getSample(ch, i);
            }
        std::copy_n(Access::voiceBuffer(p).getReadPointer(0), count, voice.begin() + start);
        meterHash.add(p.deEssReductionDb.load());
        meterHash.add(p.compReductionDb.load());
        pitches.push_back(Access::detectedPitchHz(p));
    }

    Record r;
    r.hashes["delayed"] = delayedHash.hex();
    r.hashes["meters"] = meterHash.hex();
    if (c.outputIsExact())
        r.hashes["output"] = outputHash.hex();
    for (const int start : windowStarts)
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto first = delayed[static_cast<size_t>(ch)].begin() + start;
            r.windows.push_back({std::to_string(ch) + "@" + std::to_string(start),
                                 std::vector<float>(first, first + windowLength)});
        }
    for (const int start : windowStarts)
    {
        const auto first = pitches.begin() + start / c.blockSize;
        r.windows.push_back(
            {"pitch@" + std::to_string(start), std::vector<float>(first, first + windowLength)});
    }
    for (const double seconds : voiceStarts)
    {
        const auto start = static_cast<size_t>(seconds * sampleRate);
        const double level = juce::Decibels::gainToDecibels(rms(voice, start, spectrumLength), -200.0);
        r.voice.push_back({seconds, {level, dominantFrequency(voice, start, sampleRate)}});
    }
    return r;
}

std::string tablePath(const GoldenCase& c)
{
    return std::string(BRINDLEMORROW_GOLDEN_DIR) + "/" + c.name + ".txt";
}

void write(const GoldenCase& c, const Record& r)
{
    std::ofstream out(tablePath(c));
    out << "# Golden output of the whole processor: " << c.name << " (48 kHz, blocks of " << c.blockSize
        << "). Regenerate with BRINDLEMORROW_REGENERATE_GOLDEN=1.\n";
    for (const auto& [key, value] : r.hashes)
        out << key << ' ' << value << '\n';
    out << std::setprecision(9);
    for (const auto& [key, values] : r.windows)
    {
        out << "window " << key;
        for (const float v : values)
            out << ' ' << v;
        out << '\n';
    }
    for (const auto& [start, measures] : r.voice)
        out << "voice " << start << ' ' << measures.first << ' ' << measures.second << '\n';
}

Record read(const GoldenCase& c)
{
    std::ifstream in(tablePath(c));
    Record r;
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key.empty() || key[0] == '#')
            continue;
        if (key == "window")
        {
            std::string where;
            fields >> where;
            std::vector<float> values(windowLength);
            for (auto& v : values)
                fields >> v;
            r.windows.push_back({where, values});
        }
        else if (key == "voice")
        {
            double start = 0.0, level = 0.0, frequency = 0.0;
            fields >> start >> level >> frequency;
            r.voice.push_back({start, {level, frequency}});
        }
        else
        {
            fields >> r.hashes[key];
        }
    }
    return r;
}

class ProcessorGolden : public testing::TestWithParam<GoldenCase>
{
};
} // namespace

TEST_P(ProcessorGolden, MatchesTheRecordedOutput)
{
    const auto& c = GetParam();
    const auto actual = render(c);

    const char* regenerate = std::getenv("BRINDLEMORROW_REGENERATE_GOLDEN");
    if (regenerate != nullptr && std::string(regenerate) == "1")
    {
        write(c, actual);
        std::cout << "rewrote " << tablePath(c) << '\n';
        return;
    }

    const auto expected = read(c);
    ASSERT_FALSE(expected.hashes.empty()) << "no table at " << tablePath(c);
    EXPECT_EQ(actual.hashes, expected.hashes);

    ASSERT_EQ(actual.windows.size(), expected.windows.size());
    for (size_t w = 0; w < actual.windows.size(); ++w)
    {
        const auto& [where, values] = expected.windows[w];
        const bool isPitch = where.rfind("pitch", 0) == 0;
        for (size_t i = 0; i < values.size(); ++i)
        {
            const double a = actual.windows[w].second[i], e = values[i];
            if (isPitch)
                EXPECT_LE(std::abs(1200.0 * std::log2(a / e)), 2.5e-4) << where << " block " << i;
            else
                EXPECT_NEAR(a, e, 1e-6) << "window " << where << " sample " << i;
        }
    }

    ASSERT_EQ(actual.voice.size(), expected.voice.size());
    for (size_t v = 0; v < actual.voice.size(); ++v)
    {
        const auto [level, frequency] = actual.voice[v].second;
        const auto [expectedLevel, expectedFrequency] = expected.voice[v].second;
        EXPECT_NEAR(level, expectedLevel, 0.05)
            << "voice level (dB) from " << expected.voice[v].first << " s";
        EXPECT_NEAR(frequency, expectedFrequency, 0.2)
            << "voice frequency (Hz) from " << expected.voice[v].first << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Chain, ProcessorGolden, testing::ValuesIn(goldenCases),
                         [](const testing::TestParamInfo<GoldenCase>& param) { return param.param.name; });

// Tables regenerated from broken code would pass the comparison above: every table must at least hold
// an audible voice at the corrected notes, 440 Hz in the sung part and 261.63 Hz in the loud one.
TEST(ProcessorGoldenTables, DescribeASoundingChain)
{
    for (const auto& c : goldenCases)
    {
        const auto r = read(c);
        ASSERT_EQ(r.voice.size(), 2u) << c.name;
        EXPECT_NEAR(r.voice[0].second.second, 440.0, 4.4) << c.name;
        EXPECT_NEAR(r.voice[1].second.second, 261.63, 2.6) << c.name;
        EXPECT_GT(r.voice[0].second.first, -40.0) << c.name;
    }
}
