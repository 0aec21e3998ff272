// The whole processor as a host drives it. Every figure is reported per stereo frame in ns_per_frame
// (the item counter counts frames as well).

#include "support/ChainTestSignals.h"
#include "support/ProcessorTestAccess.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <malloc.h>
#include <memory>
#include <unistd.h>

namespace
{
using Access = BrindlemorrowAudioProcessorTestAccess;

void prepare(BrindlemorrowAudioProcessor& processor, double sampleRate, int blockSize)
{
    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);
}

/** Feeds the sung part of the test input, looping, one block per call. */
class SungInput
{
public:
    explicit SungInput(double sampleRate)
        : input(chaintest::makeChainInput(sampleRate, chaintest::singingEnds))
    {
    }

    template <typename Sample> void next(juce::AudioBuffer<Sample>& block)
    {
        for (int i = 0; i < block.getNumSamples(); ++i, ++position)
        {
            if (position == input.getNumSamples())
                position = 0;
            for (int c = 0; c < 2; ++c)
                block.setSample(c, i, static_cast<Sample>(input.getSample(c, position)));
        }
    }

private:
    juce::AudioBuffer<float> input;
    int position = 0;
};

void reportPerFrame(benchmark::State& state, int framesPerIteration)
{
    const double frames = static_cast<double>(state.iterations()) * framesPerIteration;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** Resident set size of this process in KiB. */
double residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

/** Heap memory in use in KiB, small blocks and large mapped ones alike. */
double heapKiB()
{
    const auto info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / 1024.0;
}
} // namespace

// Whole processBlock, stereo in and out, with the voice running: arguments block size, sample rate,
// whether the de-esser, compressor and top stage are turned fully up (else all parameters at defaults),
// and whether the host bypasses the plug-in in the timed blocks.
template <typename Sample> static void processBlock(benchmark::State& state)
{
    const int blockSize = static_cast<int>(state.range(0));
    const auto sampleRate = static_cast<double>(state.range(1));
    BrindlemorrowAudioProcessor processor;
    if (state.range(2) != 0)
        for (const char* id : {"deess", "comp", "top"})
            processor.apvts.getParameter(id)->setValueNotifyingHost(1.0f);
    prepare(processor, sampleRate, blockSize);

    SungInput input(sampleRate);
    juce::AudioBuffer<Sample> buffer(2, blockSize);
    juce::MidiBuffer midi;
    // Half a second first, so that the pitch is found and voice 0 is past its start delay.
    for (int done = 0; done < static_cast<int>(sampleRate / 2); done += blockSize)
    {
        input.next(buffer);
        processor.processBlock(buffer, midi);
    }
    if (!Access::voices(processor)[0].active)
        state.SkipWithError("voice 0 is not running");

    const bool bypassed = state.range(3) != 0;
    for (auto _ : state)
    {
        input.next(buffer);
        if (bypassed)
            processor.processBlockBypassed(buffer, midi);
        else
            processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    reportPerFrame(state, blockSize);
}
BENCHMARK_TEMPLATE(processBlock, float)
    ->ArgNames({"block", "rate", "full", "bypassed"})
    ->ArgsProduct({{32, 64, 128, 512, 1024}, {48000}, {0}, {0}})
    ->Args({64, 44100, 0, 0})
    ->Args({64, 96000, 0, 0})
    ->Args({64, 48000, 1, 0})
    ->Args({512, 48000, 1, 0})
    ->Args({64, 48000, 0, 1});
BENCHMARK_TEMPLATE(processBlock, double)
    ->ArgNames({"block", "rate", "full", "bypassed"})
    ->ArgsProduct({{32, 64, 128, 512, 1024}, {48000}, {0}, {0}})
    ->Args({64, 48000, 0, 1});

// prepareToPlay on a processor that has run before, as when a host changes its buffer size.
static void prepareToPlay(benchmark::State& state)
{
    const int blockSize = static_cast<int>(state.range(0));
    BrindlemorrowAudioProcessor processor;
    prepare(processor, 48000.0, blockSize);
    for (auto _ : state)
        prepare(processor, 48000.0, blockSize);
}
BENCHMARK(prepareToPlay)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

// Memory of instances prepared at 48 kHz / 512 and run for a second: the first one (with what the
// process sets up once, such as the FFT plans) and the average of each further one, as heap in use and
// as resident pages. The resident figures mean most when this runs alone in a fresh process
// (--benchmark_filter=residentMemory); after other benchmarks, freed pages get reused.
static void residentMemory(benchmark::State& state)
{
    constexpr int furtherInstances = 8;
    constexpr int blockSize = 512;
    auto startInstance = []
    {
        auto processor = std::make_unique<BrindlemorrowAudioProcessor>();
        prepare(*processor, 48000.0, blockSize);
        SungInput input(48000.0);
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        for (int done = 0; done < 48000; done += blockSize)
        {
            input.next(buffer);
            processor->processBlock(buffer, midi);
        }
        return processor;
    };

    for (auto _ : state)
    {
        const double residentBefore = residentKiB(), heapBefore = heapKiB();
        std::vector<std::unique_ptr<BrindlemorrowAudioProcessor>> instances;
        instances.push_back(startInstance());
        const double residentFirst = residentKiB(), heapFirst = heapKiB();
        for (int i = 0; i < furtherInstances; ++i)
            instances.push_back(startInstance());
        state.counters["rss_first_KiB"] = residentFirst - residentBefore;
        state.counters["rss_further_KiB"] = (residentKiB() - residentFirst) / furtherInstances;
        state.counters["heap_first_KiB"] = heapFirst - heapBefore;
        state.counters["heap_further_KiB"] = (heapKiB() - heapFirst) / furtherInstances;
    }
}
BENCHMARK(residentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
