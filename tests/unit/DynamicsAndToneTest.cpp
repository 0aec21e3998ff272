// The de-esser, the five-band compressor and the top stage against a plain model of their formulas: the
// peaking design, the guarded direct-form-I tick and the soft-knee gain computer, with the settings of
// each stage, written out here once more. The processor runs a stereo signal with partials in every
// band through its public entry; its two meters must match the model's block by block, and its output,
// 1024 samples late, the model's sample by sample. Only the five-band split is taken from the
// splitter itself (its own tests pin it): the model runs its de-essed signal through a splitter of its
// own and goes on from the bands.

#include "processor/BrindlemorrowAudioProcessor.h"

#include "dsp/MultibandSplitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 200;
constexpr int delay = 1024;

double powerOfTen(double exponent)
{
    return std::pow(10.0, exponent);
}

double normalOrZero(double v)
{
    return std::isnormal(v) ? v : 0.0;
}

/** One peaking biquad: cookbook design with the bandwidth in octaves, direct form I with its guards. */
struct Peak
{
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    void design(double frequencyHz, double gainDb, double octaves)
    {
        const double w0 = frequencyHz * 6.283185307179586 / rate;
        const double c = std::cos(w0), s = std::sin(w0);
        const double A = powerOfTen(gainDb / 40.0);
        const double k = std::abs(s) > 1e-12 ? w0 / s : 1.0;
        const double alpha = s * std::sinh(std::log(2.0) / 2.0 * octaves * k);
        const double r = 1.0 / (1.0 + alpha / A);
        b0 = (1.0 + alpha * A) * r;
        b1 = -2.0 * c * r;
        b2 = (1.0 - alpha * A) * r;
        a1 = b1;
        a2 = (1.0 - alpha / A) * r;
    }

    double tick(double x)
    {
        x = normalOrZero(x);
        double y = b1 * x1 + b0 * x + b2 * x2 - a1 * y1 - a2 * y2 + static_cast<double>(1e-20f);
        y = normalOrZero(y);
        if (std::abs(y) < 1e-8)
            y = 0.0;
        x2 = normalOrZero(x1);
        y2 = normalOrZero(y1);
        x1 = x;
        y1 = y;
        return y;
    }
};

struct Dynamics
{
    double attackMs, releaseMs, thresholdDb, ratio, kneeDb;
};

/** Soft-knee gain computer on the level of each single sample, smoothing its gain in dB. */
struct GainComputer
{
    double gainDb = 0.0;

    /** Returns the reduction in dB; gained is x times the smoothed gain. */
    double run(double x, const Dynamics& d, double& gained)
    {
        const double attack = std::exp(std::log(0.01) / (rate * d.attackMs * 0.001));
        const double release = std::exp(std::log(0.01) / (rate * d.releaseMs * 0.001));
        const double level = std::abs(x) < 1e-8 ? -160.0 : 20.0 * std::log10(std::abs(x));
        const double T = d.thresholdDb, R = d.ratio, W = d.kneeDb;
        double shaped = level;
        if (level > T + W)
            shaped = T + (level - T) / R;
        else if (level > T - W)
            shaped = level + (1.0 / R - 1.0) * ((level - T + W) * (level - T + W)) / (4.0 * W);
        const double target = shaped - level;
        gainDb = target + (gainDb - target) * (gainDb > target ? attack : release);
        gained = x * powerOfTen(gainDb / 20.0);
        return -gainDb;
    }
};

struct Settings
{
    float deess, comp, top, level;
};

/** Partials in each of the five bands and in both de-esser bands, swelling and fading a few times a
    second so that every gain computer attacks and releases; the right channel is mixed differently. */
juce::AudioBuffer<float> makeInput(float level, int length)
{
    constexpr double partialsHz[] = {50.0, 180.0, 700.0, 2500.0, 7000.0, 9300.0, 12000.0};
    constexpr double weights[2][7] = {{0.3, 0.25, 0.2, 0.15, 0.06, 0.1, 0.1},
                                      {0.1, 0.3, 0.1, 0.25, 0.1, 0.02, 0.15}};
    juce::AudioBuffer<float> input(2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            double s = 0.0;
            for (size_t k = 0; k < std::size(partialsHz); ++k)
                s += weights[c][k] * std::sin(6.283185307179586 * partialsHz[k] * t + static_cast<double>(k));
            const double swell = 0.15 + 0.85 * std::abs(std::sin(6.283185307179586 * (3.0 + c) * t));
            input.setSample(c, i, static_cast<float>(level * swell * s));
        }
    return input;
}

/** The three stages written out from their formulas, run over whole blocks as the processor runs them. */
class Model
{
public:
    Model(float deessValue, float compValue, float topValue)
        : deess(deessValue), comp(compValue), top(topValue)
    {
        splitter.prepare(rate, 2, block);
        for (auto& band : bands)
            band.setSize(2, block);
    }

    double deEssMeter = 0.0, compMeter = 0.0;

    void process(juce::AudioBuffer<float>& x)
    {
        deEss(x);
        compress(x);
        shapeTop(x);
    }

private:
    void deEss(juce::AudioBuffer<float>& x)
    {
        const double boostDb = static_cast<float>(static_cast<double>(deess) * 60.0);
        const Dynamics detector{0.01, 30.0, 0.0, 100.0, 1.0};
        deEssMeter = 0.0;
        for (int c = 0; c < 2; ++c)
        {
            auto& s = slots[static_cast<size_t>(c)];
            s.peaks[0].design(9300.0, boostDb, 0.2);
            s.peaks[1].design(12000.0, boostDb, 0.3);
            double sum = 0.0;
            for (int i = 0; i < x.getNumSamples(); ++i)
            {
                const double in = x.getSample(c, i);
                double unused = 0.0;
                const double r9k = s.gains[0].run(s.peaks[0].tick(in), detector, unused);
                const double r12k = s.gains[1].run(s.peaks[1].tick(in), detector, unused);
                s.peaks[2].design(9300.0, -r9k, 0.2);
                s.peaks[3].design(12000.0, -3.0 * r12k, 0.2);
                x.setSample(c, i, static_cast<float>(s.peaks[3].tick(s.peaks[2].tick(in))));
                sum += (r9k + r12k) * 0.5;
            }
            deEssMeter = std::max(deEssMeter, sum / x.getNumSamples());
        }
    }

    void compress(juce::AudioBuffer<float>& x)
    {
        struct Band
        {
            double inputScale;
            Dynamics dynamics;
        };
        const Band settings[5] = {{0.65, {15.0, 200.0, -6.5, 4.0, 10.0}},
                                  {1.1, {15.0, 200.0, -1.6, 4.0, 10.0}},
                                  {1.0, {0.5, 10.0, 0.0, 4.9, 10.0}},
                                  {1.0, {0.5, 50.0, -3.1, 7.0, 10.0}},
                                  {1.0, {15.0, 200.0, -11.8, 4.0, 14.0}}};
        const double drive = powerOfTen(static_cast<float>(static_cast<double>(comp) * 20.0) / 20.0);
        const double trim =
            powerOfTen(-static_cast<double>(static_cast<float>(static_cast<double>(comp) * 14.0)) / 20.0);

        splitter.process(x, bands[0], bands[1], bands[2], bands[3], bands[4]);
        compMeter = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < x.getNumSamples(); ++i)
            {
                double sum = 0.0, reductions = 0.0;
                for (size_t k = 0; k < 5; ++k)
                {
                    double gained = 0.0;
                    const double in = bands[k].getSample(c, i) * drive * settings[k].inputScale;
                    reductions +=
                        slots[static_cast<size_t>(c)].gains[2 + k].run(in, settings[k].dynamics, gained);
                    sum += gained;
                }
                x.setSample(c, i, static_cast<float>(sum * trim));
                compMeter = std::max(compMeter, 0.2 * reductions);
            }
    }

    void shapeTop(juce::AudioBuffer<float>& x)
    {
        const double gainDb = static_cast<float>(static_cast<double>(top) * 20.0 - 10.0);
        for (int c = 0; c < 2; ++c)
        {
            auto& s = slots[static_cast<size_t>(c)];
            s.peaks[4].design(6000.0, gainDb, 0.5);
            s.peaks[5].design(14000.0, 0.8 * gainDb, 0.5);
            for (int i = 0; i < x.getNumSamples(); ++i)
                x.setSample(c, i, static_cast<float>(s.peaks[5].tick(s.peaks[4].tick(x.getSample(c, i)))));
        }
    }

    struct Channel
    {
        std::array<Peak, 6> peaks;         // de-esser detectors, de-esser cuts, top stage
        std::array<GainComputer, 7> gains; // de-esser detectors, compressor bands
    };

    float deess, comp, top;
    std::array<Channel, 2> slots;
    MultibandSplitter splitter;
    std::array<juce::AudioBuffer<float>, 5> bands;
};
} // namespace

TEST(DynamicsAndTone, MetersAndOutputFollowTheFormulas)
{
    const Settings cases[] = {
        {0.0f, 0.0f, 0.5f, 0.5f}, {1.0f, 0.3f, 0.8f, 0.5f},  {0.4f, 1.0f, 0.2f, 0.1f},
        {0.7f, 0.6f, 1.0f, 1.0f}, {1.0f, 1.0f, 0.0f, 0.02f},
    };
    constexpr int length = 66 * block; // a quarter of a second after the delay

    for (const auto& s : cases)
    {
        BrindlemorrowAudioProcessor p;
        p.setRateAndBufferSizeDetails(rate, block);
        p.prepareToPlay(rate, block);
        // The voice silent, input and output gains at 0 dB: the output is the processed signal.
        for (const auto& [id, value] : {std::pair{"deess", s.deess}, std::pair{"comp", s.comp},
                                        std::pair{"top", s.top}, std::pair{"unison", 0.0f}})
            p.apvts.getParameter(id)->setValueNotifyingHost(value);
        Model model(*p.apvts.getRawParameterValue("deess"), *p.apvts.getRawParameterValue("comp"),
                    *p.apvts.getRawParameterValue("top"));

        const auto input = makeInput(s.level, length);
        std::vector<std::array<float, 2>> expected;
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += block)
        {
            juce::AudioBuffer<float> buffer(2, block), modelled(2, block);
            for (int c = 0; c < 2; ++c)
            {
                buffer.copyFrom(c, 0, input, c, start, block);
                modelled.copyFrom(c, 0, input, c, start, block);
            }
            p.processBlock(buffer, midi);
            model.process(modelled);
            for (int i = 0; i < block; ++i)
                expected.push_back({modelled.getSample(0, i), modelled.getSample(1, i)});

            const auto where = ::testing::Message() << "deess " << s.deess << ", comp " << s.comp << ", top "
                                                    << s.top << ", level " << s.level << ", sample " << start;
            ASSERT_NEAR(p.deEssReductionDb.load(), model.deEssMeter, 1e-9 * (1.0 + model.deEssMeter))
                << where;
            ASSERT_NEAR(p.compReductionDb.load(), model.compMeter, 1e-9 * (1.0 + model.compMeter)) << where;
            for (int i = std::max(0, delay - start); i < block; ++i)
                for (int c = 0; c < 2; ++c)
                {
                    // The enable crossfade, fully on, still rounds (processed − dry) + dry; the dry
                    // input is as late as the processed path.
                    const float want =
                        expected[static_cast<size_t>(start + i - delay)][static_cast<size_t>(c)];
                    const float dry = input.getSample(c, start + i - delay);
                    const double room = (std::abs(want) + std::abs(dry)) * std::ldexp(1.0, -23);
                    ASSERT_NEAR(buffer.getSample(c, i), want, room)
                        << where << " + " << i << ", channel " << c;
                }
        }
    }
}
