#include "processor/BrindlemorrowAudioProcessor.h"

#include <benchmark/benchmark.h>

// The whole processBlock at 48 kHz stereo; reported per stereo frame via the items counter.
template <typename Sample> static void processBlockAt48k(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int blockSize = static_cast<int>(state.range(0));
    BrindlemorrowAudioProcessor processor;
    processor.prepareToPlay(48000.0, blockSize);

    juce::AudioBuffer<Sample> buffer(2, blockSize);
    juce::MidiBuffer midi;
    double phase = 0.0;
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i, phase += 0.0589)
        {
            const auto s = static_cast<Sample>(0.3 * std::sin(phase));
            buffer.setSample(0, i, s);
            buffer.setSample(1, i, s);
        }
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}
BENCHMARK_TEMPLATE(processBlockAt48k, float)->Arg(32)->Arg(64)->Arg(128)->Arg(512)->Arg(1024);
BENCHMARK_TEMPLATE(processBlockAt48k, double)->Arg(64)->Arg(512);
