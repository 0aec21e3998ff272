// The DSP blocks on their own, one host block per iteration at 48 kHz.

#include "dsp/BandPassPreFilter.h"
#include "dsp/MultibandSplitter.h"
#include "dsp/PitchDetector.h"
#include "support/ProcessorTestAccess.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

// A voice-like test tone: a 220 Hz fundamental, one overtone and a little noise.
std::vector<float> voicedSignal(int numSamples)
{
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    std::vector<float> s(static_cast<size_t>(numSamples));
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        s[static_cast<size_t>(i)] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * 220.0 * t) +
                                                       0.1 * std::sin(2.0 * M_PI * 660.0 * t)) +
                                    noise(random);
    }
    return s;
}
} // namespace

static void preFilterBlock(benchmark::State& state)
{
    const int blockSize = static_cast<int>(state.range(0));
    BandPassPreFilter filter;
    filter.prepare(sampleRate);
    const auto input = voicedSignal(blockSize);
    std::vector<float> output(static_cast<size_t>(blockSize));
    for (auto _ : state)
    {
        filter.process(input.data(), output.data(), blockSize);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}
BENCHMARK(preFilterBlock)->Arg(64)->Arg(512);

// One analysis per call whatever the block length, so the cost per block hardly depends on it.
static void pitchDetectorBlock(benchmark::State& state)
{
    const int blockSize = static_cast<int>(state.range(0));
    PitchDetector detector;
    detector.prepare(sampleRate);
    const auto signal = voicedSignal(48000);
    detector.process(signal.data(), 4800);
    size_t position = 4800;
    for (auto _ : state)
    {
        if (position + static_cast<size_t>(blockSize) > signal.size())
            position = 0;
        benchmark::DoNotOptimize(detector.process(signal.data() + position, blockSize));
        position += static_cast<size_t>(blockSize);
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}
BENCHMARK(pitchDetectorBlock)->Arg(64)->Arg(512);

// The detector's inner loop alone: 1200-sample frame, lags up to 600.
static void pitchDetectorDifference(benchmark::State& state)
{
    const auto frame = voicedSignal(1200);
    std::vector<float> difference(601);
    for (auto _ : state)
    {
        PitchDetector::computeDifference(frame.data(), 1200, 600, difference.data());
        benchmark::DoNotOptimize(difference.data());
    }
}
BENCHMARK(pitchDetectorDifference);

static void splitterBlock(benchmark::State& state)
{
    const int blockSize = static_cast<int>(state.range(0));
    MultibandSplitter splitter;
    splitter.prepare(sampleRate, 2, blockSize);
    const auto signal = voicedSignal(blockSize);
    juce::AudioBuffer<float> input(2, blockSize);
    input.copyFrom(0, 0, signal.data(), blockSize);
    input.copyFrom(1, 0, signal.data(), blockSize, 0.5f);
    std::array<juce::AudioBuffer<float>, MultibandSplitter::numBands> bands;
    for (auto& band : bands)
        band.setSize(2, blockSize);
    // Past the start-up glide: the steady cost.
    for (int i = 0; i < 1 + 1000 / blockSize; ++i)
        splitter.process(input, bands[0], bands[1], bands[2], bands[3], bands[4]);

    for (auto _ : state)
    {
        splitter.process(input, bands[0], bands[1], bands[2], bands[3], bands[4]);
        benchmark::DoNotOptimize(bands[4].getReadPointer(0));
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}
BENCHMARK(splitterBlock)->Arg(64)->Arg(512);

// The slot table as the de-esser uses it, per sample and channel of a stereo block: a redesign of the
// cut filter, one biquad tick and one gain-computer step.
static void filterSlotsBlock(benchmark::State& state)
{
    using Access = BrindlemorrowAudioProcessorTestAccess;
    juce::ScopedJuceInitialiser_GUI juce;
    const int blockSize = static_cast<int>(state.range(0));
    BrindlemorrowAudioProcessor processor;
    processor.prepareToPlay(sampleRate, blockSize);
    const auto signal = voicedSignal(blockSize);
    double sink = 0.0;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                const double x = signal[static_cast<size_t>(i)];
                double gained = 0.0;
                const double reduction = Access::computeCompressorGain(
                    processor, 0, channel, x, gained, sampleRate, 0.5, 60.0, -30.0, 100.0, 1.0);
                Access::designPeakFilter(processor, 2, channel, sampleRate, 9300.0, -reduction, 1.0);
                sink += Access::processBiquadSample(processor, 2, channel, gained);
            }
        }
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}
BENCHMARK(filterSlotsBlock)->Arg(64)->Arg(512);
