// libFuzzer target for restoring a saved state: the block's framing, JUCE's XML parser, the value tree
// built from it and the parameters it sets. Checks after every input:
// - a block that does not qualify changes no parameter and not the tree;
// - every parameter stays a finite value inside its range, whatever the block held;
// - a block that qualified can be saved again, and that save restores to the same values.

#include "fuzz/StateBlocks.h"
#include "processor/BrindlemorrowAudioProcessor.h"
#include "support/LoopbackHttp.h"
#include "support/MakerSiteTestAccess.h"
#include "support/ProcessorTestAccess.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
struct Harness
{
    Harness()
    {
        // The processor's update check goes to a loopback port that refuses it at once.
        MakerSiteTestAccess::setUpdateServiceOverride(refusingPort.base());
        processor = std::make_unique<BrindlemorrowAudioProcessor>();
        // Over before the first input: libFuzzer exits without destroying the harness, and a request
        // still under way then leaves the TLS library's allocations looking leaked.
        BrindlemorrowAudioProcessorTestAccess::finishUpdateCheck(*processor);
        defaults = processor->apvts.copyState();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    loopback::BoundSocket refusingPort;
    std::unique_ptr<BrindlemorrowAudioProcessor> processor;
    juce::ValueTree defaults;
};

Harness* harness = nullptr;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "saved-state fuzzer: %s\n", what);
    std::abort();
}

/** The eight raw values, compared bit for bit so that a NaN never equals itself by accident. */
std::vector<juce::uint32> valueBits(BrindlemorrowAudioProcessor& p)
{
    std::vector<juce::uint32> bits;
    for (auto* parameter : p.getParameters())
    {
        const float value = parameter->getValue();
        juce::uint32 b;
        std::memcpy(&b, &value, sizeof(b));
        bits.push_back(b);
    }
    return bits;
}

void checkParametersInRange(BrindlemorrowAudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const float normalised = parameter->getValue();
        if (!std::isfinite(normalised) || normalised < 0.0f || normalised > 1.0f)
            fail("a parameter left its range");
    }
    for (const auto* id : stateblocks::parameterIds)
    {
        const float raw = p.apvts.getRawParameterValue(id)->load();
        if (!std::isfinite(raw) || raw < 0.0f || raw > 1.0f)
            fail("a raw parameter value left its range");
    }
}
} // namespace

// libFuzzer's entry points, declared as its own header declares them.
extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    harness = new Harness;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& p = *harness->processor;
    const int sizeInBytes = static_cast<int>(juce::jmin(size, static_cast<std::size_t>(1 << 20)));

    const auto valuesBefore = valueBits(p);
    const auto treeBefore = p.apvts.copyState().toXmlString();

    p.setStateInformation(data, sizeInBytes);

    checkParametersInRange(p);
    if (!stateblocks::qualifies(data, sizeInBytes))
    {
        if (valueBits(p) != valuesBefore)
            fail("a block that does not qualify changed a parameter");
        if (p.apvts.copyState().toXmlString() != treeBefore)
            fail("a block that does not qualify changed the tree");
        return 0;
    }

    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    if (!stateblocks::qualifies(saved.getData(), static_cast<int>(saved.getSize())))
        fail("a restored state saved a block that does not qualify");
    const auto valuesRestored = valueBits(p);
    p.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    if (valueBits(p) != valuesRestored)
        fail("saving and restoring a restored state changed a parameter");

    // Every input starts from the same defaults, so that a crash reproduces from its input alone.
    p.apvts.replaceState(harness->defaults.createCopy());
    return 0;
}
