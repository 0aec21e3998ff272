// One processor used from several threads at once, as hosts do: blocks of random sizes in both
// precisions on an audio thread, parameters changed from another thread, the state saved and restored
// and the editor open (its timer reading the meters) on the message thread. The audio thread sees
// finite output and allocates nothing; the sanitizer builds watch the threads' shared data.

#include "support/AllocationCounting.h"
#include "support/MessagePump.h"

#include "processor/BrindlemorrowAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr double rate = 44100.0;
constexpr int largestBlock = 256;

struct AudioThreadResult
{
    std::atomic<long> blocks{0}; // read while the thread runs
    long allocations = 0;
    long nonFiniteSamples = 0;
};

/** Processes blocks of random sizes, alternating runs of single and double precision, until stopped. */
void processUntil(BrindlemorrowAudioProcessor& p, const std::atomic<bool>& stop, AudioThreadResult& result)
{
    juce::Random random(42);
    juce::AudioBuffer<float> floats(2, largestBlock);
    juce::AudioBuffer<double> doubles(2, largestBlock);
    juce::MidiBuffer midi;
    double phase = 0.0;

    auto fill = [&](auto& block, int length)
    {
        block.setSize(2, length, false, false, true);
        for (int i = 0; i < length; ++i, phase += 0.0641)
            for (int c = 0; c < 2; ++c)
                block.setSample(c, i,
                                static_cast<float>(0.4 * std::sin(phase) + 0.1 * std::sin(phase * 7.1)));
    };
    auto check = [&](const auto& block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                result.nonFiniteSamples += std::isfinite(block.getSample(c, i)) ? 0 : 1;
    };

    while (!stop.load())
    {
        const int length = 1 + random.nextInt(largestBlock);
        const bool wide = (result.blocks.load() / 50) % 2 == 1;
        wide ? fill(doubles, length) : fill(floats, length);
        {
            const ScopedAllocationCounter counter;
            wide ? p.processBlock(doubles, midi) : p.processBlock(floats, midi);
            result.allocations += counter.count();
        }
        wide ? check(doubles) : check(floats);
        ++result.blocks;
    }
}
} // namespace

TEST(ConcurrentUse, ProcessingWhileParametersStateAndEditorChange)
{
    BrindlemorrowAudioProcessor p;
    p.prepareToPlay(rate, largestBlock);
    std::atomic<bool> stop{false};

    AudioThreadResult audio;
    std::thread audioThread([&] { processUntil(p, stop, audio); });

    std::atomic<long> changes{0};
    std::thread automation(
        [&]
        {
            juce::Random random(7);
            auto& parameters = p.getParameters();
            while (!stop.load())
            {
                parameters[random.nextInt(parameters.size())]->setValueNotifyingHost(random.nextFloat());
                ++changes;
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });

    // The message thread: state calls (good blocks, and damaged ones that must change nothing) with the
    // editor open, its timer polling the meters. Each part must happen often enough, and a busy machine
    // does less in the same time: the loop goes on for two seconds and until each has, and only the
    // ceiling ends it short.
    std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
    editor->setVisible(true);
    editor->addToDesktop(0);
    constexpr long leastBlocks = 101, leastChanges = 101, leastRestores = 21;
    constexpr double leastSeconds = 2.0, ceilingSeconds = 240.0;
    long restores = 0;
    const auto enough = [&] {
        return audio.blocks.load() >= leastBlocks && changes.load() >= leastChanges &&
               restores >= leastRestores;
    };
    const auto start = std::chrono::steady_clock::now();
    const auto secondsSinceStart = [&]
    { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    while (!(enough() && secondsSinceStart() >= leastSeconds) && secondsSinceStart() < ceilingSeconds)
    {
        juce::MemoryBlock state;
        p.getStateInformation(state);
        p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        state.setSize(state.getSize() / 2);
        p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        ++restores;
        testsupport::pump(5);
    }
    const auto ranFor = "after " + juce::String(secondsSinceStart(), 1) + " s";

    stop.store(true);
    automation.join();
    audioThread.join();
    editor->removeFromDesktop();

    std::cout << audio.blocks.load() << " blocks, " << changes.load() << " parameter changes, " << restores
              << " state round trips, " << ranFor << "\n";
    EXPECT_GE(audio.blocks.load(), leastBlocks) << ranFor;
    EXPECT_GE(changes.load(), leastChanges) << ranFor;
    EXPECT_GE(restores, leastRestores) << ranFor;
    EXPECT_EQ(audio.allocations, 0);
    EXPECT_EQ(audio.nonFiniteSamples, 0);
}
