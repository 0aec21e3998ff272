/*
 * Times three costs of the shifter: analysing one hop, synthesising one hop for one voice, and the
 * whole block path with one sounding voice. Each reports a per_sample counter. The hop benchmarks
 * copy a harmonic frame straight into the analysis FIFO through the test access, so analysis has
 * pitched material without running the block path first. The synthesis benchmark runs one analysis
 * before the timed loop, so that renderVoice starts from an analysed frame.
 */
#include "tests/support/PitchShifterTestAccess.h"
#include "tests/support/ShifterTestSignals.h"

#include <benchmark/benchmark.h>

// Costs of the shifter at 48 kHz, reported per input sample: one hop is 256 samples.
namespace
{
using shiftertest::hop;
using shiftertest::rate;

// A sung-like frame: a 220 Hz tone with twelve falling harmonics.
std::vector<float> voiceLikeSignal(int length)
{
    std::vector<float> x(static_cast<size_t>(length), 0.0f);
    for (int h = 1; h <= 12; ++h)
    {
        // Harmonic h has amplitude 0.3 / h: 0.3 for the 220 Hz fundamental, 0.025 for the twelfth
        // at 2640 Hz.
        const auto partial = shiftertest::sine(220.0 * h, rate, length, 0.3f / static_cast<float>(h));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += partial[i];
    }
    return x;
}

void preparedWithFrame(PitchShifter& shifter)
{
    shifter.prepare(rate, 512);
    const auto frame = voiceLikeSignal(2048);
    // std::copy does no bounds check, so the FIFO that prepare sets up must hold at least these
    // 2048 samples.
    std::copy(frame.begin(), frame.end(), PitchShifterTestAccess::analysisFifo(shifter).begin());
}

void perSample(benchmark::State& state, int samplesPerIteration)
{
    // kIsRate divides the sample count by the elapsed time, and kInvert turns that into seconds
    // per sample. For the hop benchmarks the count is 256 samples per iteration.
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * samplesPerIteration,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

static void shifterAnalysisHop(benchmark::State& state)
{
    PitchShifter shifter;
    preparedWithFrame(shifter);
    for (auto _ : state)
        benchmark::DoNotOptimize(PitchShifterTestAccess::analyseFrame(shifter));
    perSample(state, hop);
}
BENCHMARK(shifterAnalysisHop);

static void shifterSynthesisHop(benchmark::State& state)
{
    PitchShifter shifter;
    preparedWithFrame(shifter);
    PitchShifterTestAccess::analyseFrame(shifter);
    const float ratio = PitchShifter::ratioForShift(0.3f);
    for (auto _ : state)
    {
        shifter.renderVoice(shifter.voiceChannels[0], ratio, false);
        benchmark::DoNotOptimize(shifter.voiceChannels[0].outputRing.data());
    }
    perSample(state, hop);
}
BENCHMARK(shifterSynthesisHop);

// The whole per-block path with one sounding voice: feeding, one analysis and one synthesis per hop,
// ring reads and the gain stage.
static void shifterProcessOneVoice(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    PitchShifter shifter;
    shifter.prepare(rate, block);
    // A single voice from soundingVoice, so the timed path includes synthesis and the gain stage
    // rather than the idle case.
    std::vector<FollowVoice> voices{shiftertest::soundingVoice(0.3f)};
    const auto signal = voiceLikeSignal(block);
    juce::AudioBuffer<float> in(1, block), out(2, block);
    in.copyFrom(0, 0, signal.data(), block);
    for (auto _ : state)
    {
        out.clear();
        shifter.process(in, out, voices, block);
        benchmark::DoNotOptimize(out.getReadPointer(0));
    }
    perSample(state, block);
}
BENCHMARK(shifterProcessOneVoice)->Arg(64)->Arg(512);
