#include "Stress.h"

#include "CodeRanges.h"
#include "CommandLine.h"
#include "PluginHost.h"
#include "support/AllocationCounting.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <execinfo.h>
#include <iterator>
#include <iostream>
#include <limits>
#include <mutex>
#include <thread>

namespace brindlehost
{
namespace
{
using Clock = std::chrono::steady_clock;

constexpr double sampleRates[] = {8000.0,  11025.0, 16000.0, 22050.0,  32000.0, 44100.0,
                                  48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
constexpr int largestBlocks[] = {1, 16, 32, 64, 128, 256, 441, 512, 1000, 1024, 2048, 4096};
// A worker that has not finished a block or a preparation for this long counts as hung.
constexpr double hangSeconds = 60.0;
// The longest wait for a change to reach the host's side through queued messages: a VST3 plug-in posts
// some from its own message thread, which a busy machine may run late.
constexpr int deliveryMilliseconds = 10000;

// Who asked for memory on an audio thread: the plug-in's processor, the rest of the plug-in (its format
// wrapper), or the host. Told apart by the return addresses on the allocating stack.
const CodeRanges* processorCode = nullptr;
const CodeRanges* pluginCode = nullptr;
thread_local long processorAllocations = 0;
thread_local long wrapperAllocations = 0;

void attributeAllocation()
{
    void* frames[128];
    const int count = backtrace(frames, 128);
    bool inPlugin = false;
    for (int i = 0; i < count; ++i)
    {
        if (processorCode == nullptr || processorCode->contains(frames[i]))
        {
            ++processorAllocations;
            return;
        }
        inPlugin = inPlugin || pluginCode->contains(frames[i]);
    }
    if (inPlugin)
        ++wrapperAllocations;
}

/** Allocations of one kind, in the first block after a preparation and in the others. */
struct AllocationCount
{
    std::atomic<long> first{0}, other{0};

    void add(bool firstBlock, long count) { (firstBlock ? first : other) += count; }
    juce::String text() const
    {
        return juce::String(first.load()) + " in first blocks after preparation, " +
               juce::String(other.load()) + " in other blocks";
    }
};

/** What every thread adds up; printed at the end. */
struct Totals
{
    std::atomic<long> blocks{0}, preparations{0}, releases{0}, parameterChanges{0}, nonFiniteBlocks{0};
    std::atomic<long> processorAllocations{0};
    AllocationCount wrapperAllocations, hostAllocations;
    // Counted on the message thread.
    std::atomic<long> stateSaves{0}, stateRestores{0}, damagedRestores{0}, editorsOpened{0};

    std::atomic<bool> failed{false};
    std::mutex firstFailureMutex;
    juce::String firstFailure;

    void fail(const juce::String& text)
    {
        const std::lock_guard<std::mutex> lock(firstFailureMutex);
        if (firstFailure.isEmpty())
            firstFailure = text;
        failed.store(true);
    }
};

/** A part of the run that must happen: its name in the report, its count, and how often it must
    happen unless --at-least says otherwise. */
struct Part
{
    const char* name;
    std::atomic<long> Totals::*count;
    long (*byDefault)(const StressOptions&);
};

long once(const StressOptions&)
{
    return 1;
}

const Part parts[] = {
    {"blocks", &Totals::blocks, once},
    // One instance prepared again.
    {"preparations", &Totals::preparations, [](const StressOptions& o) { return long{o.instances} + 1; }},
    {"releases", &Totals::releases, once},
    {"parameter changes", &Totals::parameterChanges, once},
    {"state restores", &Totals::stateRestores, once},
    {"damaged restores", &Totals::damagedRestores, once},
    {"editors opened", &Totals::editorsOpened, [](const StressOptions& o) { return o.editor ? 1L : 0L; }},
};

/** A part's name as --at-least takes it: '-' for spaces. */
juce::String optionName(const Part& part)
{
    return juce::String(part.name).replaceCharacter(' ', '-');
}

/** How often each part must happen, in the table's order. */
std::vector<long> leastCounts(const StressOptions& options)
{
    std::vector<long> least;
    for (const auto& part : parts)
    {
        least.push_back(part.byDefault(options));
        for (const auto& asked : options.atLeast)
            if (asked.name == optionName(part))
                least.back() = static_cast<long>(asked.value);
    }
    return least;
}

/** Each part that has not happened as often as it must, with its count; empty when none. */
juce::String shortfalls(const Totals& totals, const std::vector<long>& least)
{
    juce::StringArray missing;
    for (size_t i = 0; i < std::size(parts); ++i)
    {
        const long count = (totals.*parts[i].count).load();
        if (count < least[i])
            missing.add(juce::String(parts[i].name) + ": " + juce::String(count) + " of at least " +
                        juce::String(least[i]));
    }
    return missing.joinIntoString(", ");
}

/** One plug-in instance driven by its own audio thread: prepare, a run of random blocks, sometimes
    releaseResources, again, until told to stop. */
class AudioWorker
{
public:
    AudioWorker(juce::AudioPluginInstance& pluginToDrive, const juce::String& nameToUse, juce::int64 seed,
                Totals& totalsToUse, const std::atomic<bool>& stopFlag)
        : plugin(pluginToDrive), name(nameToUse), random(seed), totals(totalsToUse), stop(stopFlag)
    {
    }

    void start()
    {
        // The watchdog may look before the new thread has run at all.
        noteProgress();
        thread = std::thread([this] { run(); });
    }
    void join() { thread.join(); }
    bool finished() const { return done.load(); }

    /** Seconds since the worker last finished a block or a preparation. */
    double secondsSinceProgress() const
    {
        return std::chrono::duration<double>(Clock::now() -
                                             Clock::time_point(Clock::duration(lastProgress.load())))
            .count();
    }

private:
    void noteProgress() { lastProgress.store(Clock::now().time_since_epoch().count()); }

    void run()
    {
        setAllocationObserver(attributeAllocation);
        noteProgress();
        while (!stop.load())
            runOnce();
        plugin.releaseResources();
        done.store(true);
    }

    void runOnce()
    {
        const double rate = sampleRates[random.nextInt(juce::numElementsInArray(sampleRates))];
        const int largest = largestBlocks[random.nextInt(juce::numElementsInArray(largestBlocks))];
        const bool doublePrecision = random.nextBool();
        const int channels =
            juce::jmax(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());

        // Everything a run needs is made before the first block, so that only the plug-in's own work
        // (and its wrapper's) happens inside the counted calls.
        const auto signal = makeDemoInput(rate, 1.0, 110.0 + 330.0 * random.nextDouble(), 1);
        juce::AudioBuffer<float> floatBlock(channels, largest);
        juce::AudioBuffer<double> doubleBlock(channels, largest);
        juce::MidiBuffer midi;
        int position = 0;

        plugin.setProcessingPrecision(doublePrecision ? juce::AudioProcessor::doublePrecision
                                                      : juce::AudioProcessor::singlePrecision);
        // An instance still on from the last run is switched off first: JUCE's VST 2 host hands a new
        // rate and block size to the plug-in only when it switches the plug-in on, and its VST3 host skips
        // the preparation of an instance that is on with the same rate and block size, a new precision
        // included (the plug-in would then take the float blocks for doubles and write past them). The
        // hosted instance records the rate and size on its own; setting them first would make JUCE's VST3
        // host skip the preparation too.
        if (switchedOn)
            plugin.releaseResources();
        plugin.prepareToPlay(rate, largest);
        switchedOn = true;
        ++totals.preparations;
        noteProgress();

        const int blocks = 20 + random.nextInt(200);
        bool bypassed = false;
        for (int b = 0; b < blocks && !stop.load(); ++b)
        {
            // The host's bypass comes and goes in stretches of blocks.
            if (random.nextInt(12) == 0)
                bypassed = !bypassed;
            const int length = 1 + random.nextInt(largest);
            // Now and then a block of huge but finite samples, near the top of the float range.
            const float gain = random.nextInt(50) == 0 ? 3.0e38f : 0.25f + 0.75f * random.nextFloat();
            const bool finite =
                doublePrecision
                    ? processOne(doubleBlock, midi, length, signal, position, gain, bypassed, b == 0)
                    : processOne(floatBlock, midi, length, signal, position, gain, bypassed, b == 0);
            if (!finite)
            {
                ++totals.nonFiniteBlocks;
                totals.fail(name + ": non-finite output at " + juce::String(rate) + " Hz, block of " +
                            juce::String(length) + " of at most " + juce::String(largest) +
                            (doublePrecision ? ", double" : ", float") + (bypassed ? ", bypassed" : ""));
            }
            position = (position + length) % signal.getNumSamples();
            ++totals.blocks;
            noteProgress();
        }

        if (random.nextBool())
        {
            plugin.releaseResources();
            switchedOn = false;
            ++totals.releases;
        }
    }

    template <typename Sample>
    bool processOne(juce::AudioBuffer<Sample>& block, juce::MidiBuffer& midi, int length,
                    const juce::AudioBuffer<float>& signal, int position, float gain, bool bypassed,
                    bool firstAfterPreparation)
    {
        block.setSize(block.getNumChannels(), length, false, false, true);
        const float* source = signal.getReadPointer(0);
        for (int c = 0; c < block.getNumChannels(); ++c)
        {
            Sample* samples = block.getWritePointer(c);
            for (int i = 0; i < length; ++i)
                samples[i] = static_cast<Sample>(gain * source[(position + i) % signal.getNumSamples()]);
        }
        midi.clear();

        long allocations;
        processorAllocations = wrapperAllocations = 0;
        {
            const ScopedAllocationCounter counter;
            if (bypassed)
                plugin.processBlockBypassed(block, midi);
            else
                plugin.processBlock(block, midi);
            allocations = counter.count();
        }
        // The processor allocates nothing in any block within the prepared size; the wrapper's and the
        // host's allocations are only counted.
        totals.wrapperAllocations.add(firstAfterPreparation, wrapperAllocations);
        totals.hostAllocations.add(firstAfterPreparation,
                                   allocations - processorAllocations - wrapperAllocations);
        if (processorAllocations > 0)
        {
            totals.processorAllocations += processorAllocations;
            totals.fail(name + ": " + juce::String(processorAllocations) +
                        " allocation(s) inside the processor for a block of " + juce::String(length) +
                        " at " + juce::String(plugin.getSampleRate()) + " Hz");
        }

        for (int c = 0; c < block.getNumChannels(); ++c)
            for (int i = 0; i < length; ++i)
                if (!std::isfinite(block.getSample(c, i)))
                    return false;
        return true;
    }

    juce::AudioPluginInstance& plugin;
    const juce::String name;
    juce::Random random;
    Totals& totals;
    const std::atomic<bool>& stop;
    bool switchedOn = false;
    std::atomic<bool> done{false};
    std::atomic<Clock::rep> lastProgress{0};
    std::thread thread;
};

/** Blocks a host may hand back from a damaged project, made from a good one. */
juce::MemoryBlock damaged(const juce::MemoryBlock& good, int kind, juce::Random& random)
{
    auto block = good;
    auto* bytes = static_cast<unsigned char*>(block.getData());
    switch (kind)
    {
    case 0: // too short
        block.setSize(static_cast<size_t>(random.nextInt(9)));
        break;
    case 1: // wrong magic
        bytes[random.nextInt(4)] ^= 0x20;
        break;
    case 2: // a length field of zero or with the top bit set
        bytes[4] = bytes[5] = bytes[6] = 0;
        bytes[7] = random.nextBool() ? 0x80 : 0;
        break;
    case 3: // cut off inside the text
        block.setSize(static_cast<size_t>(9 + random.nextInt(static_cast<int>(good.getSize()) - 9)));
        break;
    default: // random bytes in the text
        for (int i = 0; i < 8; ++i)
            bytes[8 + random.nextInt(static_cast<int>(good.getSize()) - 9)] =
                static_cast<unsigned char>(random.nextInt(256));
        break;
    }
    return block;
}
/** Before the run, on a quiet instance: a block spliced into the host's state reaches the plug-in, and
    each kind of damaged block changes no parameter. Returns a failure text, empty when both hold. */
juce::String checkStateDelivery(juce::AudioPluginInstance& plugin, const HostState& layout,
                                juce::Random& random)
{
    juce::MemoryBlock state;
    plugin.getStateInformation(state);
    const auto block = layout.pluginBlock(state);
    auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    auto* top = xml != nullptr ? xml->getChildByAttribute("id", "top") : nullptr;
    if (top == nullptr)
        return "the plug-in's block was not found in the host's state";

    top->setAttribute("value", 0.123);
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary(*xml, changed);
    const auto withChange = layout.withPluginBlock(state, changed);
    plugin.setStateInformation(withChange.getData(), static_cast<int>(withChange.getSize()));
    const auto reached = [&] { return std::abs(getParameter(plugin, "top") - 0.123f) <= 1e-3f; };
    pumpMessagesUntil(reached, deliveryMilliseconds);
    if (!reached())
        return "a block placed in the host's state did not reach the plug-in";

    std::vector<float> before;
    for (const auto& id : parameterIds())
        before.push_back(getParameter(plugin, id));
    for (int kind = 0; kind < 5; ++kind)
    {
        const auto bad = layout.withPluginBlock(withChange, damaged(changed, kind, random));
        plugin.setStateInformation(bad.getData(), static_cast<int>(bad.getSize()));
        pumpMessages(50);
        for (int k = 0; k < parameterIds().size(); ++k)
            if (getParameter(plugin, parameterIds()[k]) != before[static_cast<size_t>(k)])
                return "a damaged block (kind " + juce::String(kind) + ") changed \"" + parameterIds()[k] +
                       "\"";
    }
    return {};
}

} // namespace

void addStressOptions(CLI::App& command, StressOptions& options)
{
    using commandline::addNumberOption;
    addNumberOption(command, "--instances", options.instances, {1, 64}, "instances at once (default 8)");
    addNumberOption(command, "--seconds", options.seconds, {0.0, 3600.0, true}, "the least span (default 10)")
        ->type_name("SECONDS");
    options.ceilingOption =
        addNumberOption(
            command, "--ceiling", options.ceilingSeconds, {0.0, 86400.0, true},
            "fails when a part still falls short after this long (default 300, or --seconds if longer)")
            ->type_name("SECONDS");
    juce::StringArray names;
    for (const auto& part : parts)
        names.add(optionName(part));
    commandline::addSettingsOption(
        command, "--at-least", "<part>=<count>",
        "how often a part must happen (by default once, preparations one more than "
        "the instances, editors opened once with --editor)",
        names, "part", commandline::Range<int>{0, std::numeric_limits<int>::max()}, options.atLeast);
    commandline::addFlag(command, "--editor",
                         "opens and closes editors on the message thread (needs a display)", &options.editor);
    addNumberOption(command, "--seed", options.seed,
                    {std::numeric_limits<juce::int64>::min(), std::numeric_limits<juce::int64>::max()},
                    "the random seed (default 1)");
}

void checkStressOptions(StressOptions& options)
{
    const bool ceilingGiven = options.ceilingOption->count() > 0;
    if (ceilingGiven && options.ceilingSeconds < options.seconds)
        throw commandline::UsageError("--ceiling " + juce::String(options.ceilingSeconds) + " is below --seconds " +
                                      juce::String(options.seconds) + ": the run lasts --seconds at least");
    if (!ceilingGiven)
        options.ceilingSeconds = std::max(options.ceilingSeconds, options.seconds);
    for (const auto& asked : options.atLeast)
        if (asked.name == "editors-opened" && asked.value > 0 && !options.editor)
            throw commandline::UsageError("--at-least editors-opened=" + juce::String(static_cast<long>(asked.value)) +
                                          " needs --editor: without it no editor is opened");
}

int runStress(const StressOptions& options, std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins)
{
    const auto& file = options.plugin;
    CodeRanges processorFunctions, pluginFunctions;
    if (processorFunctions.load(file.getFullPathName(), "_ZN27BrindlemorrowAudioProcessor") &&
        pluginFunctions.load(file.getFullPathName(), ""))
    {
        processorCode = &processorFunctions;
        pluginCode = &pluginFunctions;
    }
    else
        std::cout << "the plug-in's symbol table was not found: every allocation counts as the processor's\n";
    void* frames[4];
    backtrace(frames, 4); // the first stack walk loads the unwinder, which allocates

    Totals totals;
    std::atomic<bool> stop{false};
    juce::Random random(options.seed);

    const HostState layout{plugins[0]->getPluginDescription().pluginFormatName == "VST3"};
    const auto deliveryFailure = checkStateDelivery(*plugins[0], layout, random);
    if (deliveryFailure.isNotEmpty())
    {
        std::cout << "FAILED: " << deliveryFailure << "\n";
        return 1;
    }

    std::vector<std::unique_ptr<AudioWorker>> workers;
    for (int i = 0; i < options.instances; ++i)
        workers.push_back(std::make_unique<AudioWorker>(*plugins[static_cast<size_t>(i)],
                                                        "instance " + juce::String(i), options.seed + 1 + i,
                                                        totals, stop));
    for (auto& worker : workers)
        worker->start();

    // Automation: random parameters of random instances, from a thread of its own.
    std::thread automation(
        [&, seed = options.seed]
        {
            juce::Random automationRandom(seed * 7919);
            while (!stop.load())
            {
                auto& plugin = *plugins[static_cast<size_t>(automationRandom.nextInt(options.instances))];
                auto& parameters = plugin.getParameters();
                parameters[automationRandom.nextInt(parameterIds().size())]->setValue(
                    automationRandom.nextFloat());
                ++totals.parameterChanges;
                std::this_thread::sleep_for(std::chrono::microseconds(200 + automationRandom.nextInt(1000)));
            }
        });

    const auto leaveIfAnyWorkerHung = [&]
    {
        for (size_t i = 0; i < workers.size(); ++i)
            if (!workers[i]->finished() && workers[i]->secondsSinceProgress() > hangSeconds)
            {
                // A hung thread cannot be joined; report and leave at once.
                std::cout << "FAILED: instance " << i << " made no progress for " << hangSeconds << " s\n";
                std::cout.flush();
                std::_Exit(3);
            }
    };

    // The message thread: state calls and the editor while everything else runs, for the span asked
    // for and on until every part has happened often enough. A busy machine does less in the same
    // time, and a VST3 instance's preparation holds the message thread up, so only the ceiling fails.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    int editorInstance = 0;
    auto nextEditorChange = Clock::now();
    const auto least = leastCounts(options);
    const double ceilingSeconds = options.ceilingSeconds;
    const auto start = Clock::now();
    const auto secondsSinceStart = [&]
    { return std::chrono::duration<double>(Clock::now() - start).count(); };
    while (!totals.failed.load())
    {
        const auto missing = shortfalls(totals, least);
        const double seconds = secondsSinceStart();
        if (missing.isEmpty() && seconds >= options.seconds)
            break;
        if (seconds >= ceilingSeconds)
        {
            totals.fail("after " + juce::String(juce::roundToInt(seconds)) + " s, " + missing);
            break;
        }

        pumpMessages(5);

        auto& plugin = *plugins[static_cast<size_t>(random.nextInt(options.instances))];
        juce::MemoryBlock state;
        plugin.getStateInformation(state);
        ++totals.stateSaves;
        const auto good = layout.pluginBlock(state);
        if (good.getSize() > 9 && random.nextInt(3) == 0)
        {
            // A damaged block of the plug-in's own, inside a host state that is otherwise sound.
            const auto bad = layout.withPluginBlock(state, damaged(good, random.nextInt(5), random));
            plugin.setStateInformation(bad.getData(), static_cast<int>(bad.getSize()));
            ++totals.damagedRestores;
        }
        else
        {
            auto& source = *plugins[static_cast<size_t>(random.nextInt(options.instances))];
            juce::MemoryBlock other;
            source.getStateInformation(other);
            plugin.setStateInformation(other.getData(), static_cast<int>(other.getSize()));
            ++totals.stateRestores;
        }

        if (options.editor && Clock::now() >= nextEditorChange)
        {
            if (editor == nullptr)
            {
                editor.reset(plugins[static_cast<size_t>(editorInstance)]->createEditorIfNeeded());
                if (editor != nullptr)
                {
                    editor->setVisible(true);
                    editor->addToDesktop(0);
                    ++totals.editorsOpened;
                }
                editorInstance = (editorInstance + 1) % options.instances;
            }
            else
            {
                editor->removeFromDesktop();
                editor.reset();
            }
            nextEditorChange = Clock::now() + std::chrono::milliseconds(50 + random.nextInt(150));
        }

        leaveIfAnyWorkerHung();
    }
    const double runSeconds = secondsSinceStart();

    stop.store(true);
    automation.join();
    // A VST3 instance prepares and releases under the message manager's lock, so keep the messages
    // flowing until every worker has left.
    for (bool all = false; !all;)
    {
        pumpMessages(5);
        leaveIfAnyWorkerHung();
        all = std::all_of(workers.begin(), workers.end(), [](const auto& w) { return w->finished(); });
    }
    for (auto& worker : workers)
        worker->join();
    if (editor != nullptr)
    {
        editor->removeFromDesktop();
        editor.reset();
    }
    pumpMessages(100);

    // Quiet again, a saved state still carries every value into another instance.
    if (options.instances > 1)
    {
        // Values on the parameters' own grid (the switch at 0 or 1), so that each reads back exactly.
        for (const auto& id : parameterIds())
            setParameter(*plugins[0], id,
                         id == "enable" ? static_cast<float>(random.nextInt(2))
                                        : static_cast<float>(random.nextInt(1001)) / 1000.0f);
        pumpMessages(300);
        juce::MemoryBlock state;
        plugins[0]->getStateInformation(state);
        plugins[1]->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        const auto firstMismatch = [&]() -> juce::String
        {
            for (int index = 0; index < parameterIds().size(); ++index)
            {
                // A restore that changes nothing reports nothing to the host: compare what values mean.
                const auto& id = parameterIds()[index];
                const auto expected = getParameter(*plugins[0], id);
                const auto restored = getParameter(*plugins[1], id);
                if (!sameValue(index, expected, restored))
                    return "after the run, \"" + id + "\" was restored as " + juce::String(restored) +
                           " instead of " + juce::String(expected);
            }
            return {};
        };
        pumpMessagesUntil([&] { return firstMismatch().isEmpty(); }, deliveryMilliseconds);
        if (const auto mismatch = firstMismatch(); mismatch.isNotEmpty())
            totals.fail(mismatch);
    }

    std::cout << "stress: " << options.instances << " instances, " << juce::String(runSeconds, 1) << " s\n"
              << "state saves: " << totals.stateSaves.load() << "\n";
    for (const auto& part : parts)
        std::cout << part.name << ": " << (totals.*part.count).load() << "\n";
    std::cout << "allocations inside the processor: " << totals.processorAllocations.load() << "\n"
              << "allocations by the plug-in's format wrapper: " << totals.wrapperAllocations.text() << "\n"
              << "allocations by the host: " << totals.hostAllocations.text() << "\n"
              << "non-finite blocks: " << totals.nonFiniteBlocks.load() << "\n";
    if (totals.failed.load())
    {
        std::cout << "FAILED: " << totals.firstFailure << "\n";
        return 1;
    }
    std::cout << "passed\n";
    return 0;
}
} // namespace brindlehost
