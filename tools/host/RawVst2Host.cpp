/*
 * Loads a VST 2 library through its VSTPluginMain entry and drives the effect directly through the
 * fst dispatcher, without JUCE's plug-in hosting. OpenEffect opens the effect when built and
 * closes it when destroyed, and each of the two functions holds one for its whole run.
 * offerSpeakerArrangements offers each entry of a fixed arrangement table and reads back what the
 * effect reports. renderAnnouncingBlockSize sets parameters, rate and an announced block size,
 * switches the effect on, runs RenderSpan's blocks through processReplacing into the sink, and
 * switches it off.
 */
#include "RawVst2Host.h"
#include "PluginHost.h"

// Debian's fst headers as they stand, as a host built on them sees the interface. JUCE's hosting in
// the rest of this program compiles the patched copy that the plug-in build makes, in a namespace of
// its own.
namespace fst
{
#define FST_DONT_DEPRECATE_UNKNOWN 1
#include <fst/fst.h>
} // namespace fst

namespace brindlehost
{
namespace
{
struct Arrangement
{
    const char* name;
    int type;
    int channels;
};

const Arrangement none{"none", fst::kSpeakerArrEmpty, 0};
const Arrangement mono{"mono", fst::kSpeakerArrMono, 1};
const Arrangement stereo{"stereo", fst::kSpeakerArrStereo, 2};
const Arrangement stereoSurround{"stereo surround", fst::kSpeakerArrStereoSurround, 2};
const Arrangement surround51{"5.1", fst::kSpeakerArr51, 6};

struct Offer
{
    Arrangement in, out;
};

// All offers go to one open effect in this order without reopening it, so each answer may depend
// on the offers made before it.
const Offer offers[] = {
    {surround51, stereo}, {surround51, mono},       {stereo, stereo}, {mono, stereo},
    {stereo, mono},       {stereoSurround, stereo}, {none, stereo},   {stereo, surround51},
};

// Names a read-back arrangement only when both its type and its channel count match one of the
// five known ones; anything else is reported with its raw type and count.
juce::String describe(const fst::VstSpeakerArrangement& arrangement)
{
    for (const auto* known : {&none, &mono, &stereo, &stereoSurround, &surround51})
        if (arrangement.type == known->type && arrangement.numChannels == known->channels)
            return known->name;
    return "type " + juce::String(arrangement.type) + " with " + juce::String(arrangement.numChannels) +
           " channels";
}

/** An offered arrangement with room for its speakers, which it leaves undescribed: a plug-in goes by
    the arrangement's type and channel count. */
juce::HeapBlock<fst::VstSpeakerArrangement> makeArrangement(const Arrangement& a)
{
    juce::HeapBlock<fst::VstSpeakerArrangement> block;
    // calloc zeroes the header and one VstSpeakerProperties per channel, so a 5.1 offer gets room
    // for six zeroed speaker entries.
    block.calloc(sizeof(fst::VstSpeakerArrangement) +
                     static_cast<size_t>(a.channels) * sizeof(fst::VstSpeakerProperties),
                 1);
    block->type = a.type;
    block->numChannels = a.channels;
    return block;
}

fst::t_fstPtrInt hostCallback(fst::AEffect*, int opcode, int, fst::t_fstPtrInt, void*, float)
{
    // Only the version request gets an answer; every other opcode from the effect gets 0.
    constexpr fst::t_fstPtrInt interfaceVersion = 2400;
    return opcode == fst::audioMasterVersion ? interfaceVersion : 0;
}

using EntryPoint = fst::AEffect* (*)(fst::audioMasterCallback);

/** The library's effect, opened, for as long as this lives. */
class OpenEffect
{
public:
    OpenEffect(const juce::File& library, juce::String& error)
    {
        if (const auto loaded = module.load(library); loaded.failed())
        {
            error = loaded.getErrorMessage();
            return;
        }
        // A library lacking this entry, or whose entry returns null, leaves effect null and is
        // reported as holding no effect.
        const auto entry = reinterpret_cast<EntryPoint>(module.getFunction("VSTPluginMain"));
        effect = entry != nullptr ? entry(hostCallback) : nullptr;
        if (effect == nullptr)
        {
            error = "no VST 2 effect in " + library.getFullPathName();
            return;
        }
        // effOpen is sent only once an effect exists, which is also the condition the destructor
        // checks before effClose.
        dispatch(fst::effOpen, 0, nullptr);
    }

    // The effect deletes itself on closing.
    ~OpenEffect()
    {
        if (effect != nullptr)
            dispatch(fst::effClose, 0, nullptr);
    }

    OpenEffect(const OpenEffect&) = delete;
    OpenEffect& operator=(const OpenEffect&) = delete;

    fst::t_fstPtrInt dispatch(int opcode, fst::t_fstPtrInt value, void* ptr, float opt = 0.0f)
    {
        // The index argument is always 0 for every opcode sent through here.
        return effect->dispatcher(effect, opcode, 0, value, ptr, opt);
    }

    // Declared before effect, the module outlives the destructor body, so the library is still
    // loaded while effClose runs.
    PluginLibrary module;
    fst::AEffect* effect = nullptr;
};
} // namespace

juce::String offerSpeakerArrangements(const juce::File& library, juce::String& error)
{
    OpenEffect open(library, error);
    if (open.effect == nullptr)
        return {};

    juce::String report;
    report << "pins: " << open.effect->numInputs << " in, " << open.effect->numOutputs << " out\n";
    for (const auto& offer : offers)
    {
        auto in = makeArrangement(offer.in);
        auto out = makeArrangement(offer.out);
        // The input arrangement travels in value and the output in ptr; any nonzero reply counts
        // as accepted.
        const bool accepted = open.dispatch(fst::effSetSpeakerArrangement,
                                            reinterpret_cast<fst::t_fstPtrInt>(in.get()), out.get()) != 0;
        report << offer.in.name << " -> " << offer.out.name << ": " << (accepted ? "accepted" : "refused");

        fst::VstSpeakerArrangement* nowIn = nullptr;
        fst::VstSpeakerArrangement* nowOut = nullptr;
        // The effect is asked to write pointers to its own arrangements into nowIn and nowOut;
        // they are read only after an accepted offer, a nonzero reply and two non-null pointers.
        const auto nowInAddress = reinterpret_cast<fst::t_fstPtrInt>(&nowIn);
        if (accepted && open.dispatch(fst::effGetSpeakerArrangement, nowInAddress, &nowOut) != 0 &&
            nowIn != nullptr && nowOut != nullptr)
            report << ", reads back " << describe(*nowIn) << " -> " << describe(*nowOut);
        report << "\n";
    }
    return report;
}

juce::Result renderAnnouncingBlockSize(const juce::File& library, RenderSource& source, RenderSink& sink,
                                       double sampleRate, int announcedBlockSize, int blockLength,
                                       const std::vector<ParameterSetting>& parameters, Latency latency)
{
    juce::String error;
    OpenEffect open(library, error);
    if (open.effect == nullptr)
        return juce::Result::fail(error);
    // Parameters are set before the rate, block size and switch-on below.
    for (const auto& parameter : parameters)
        open.effect->setParameter(open.effect, parameter.index, parameter.value);

    open.dispatch(fst::effSetSampleRate, 0, nullptr, static_cast<float>(sampleRate));
    open.dispatch(fst::effSetBlockSize, announcedBlockSize, nullptr);
    // Rate and announced block size are sent before the effect is switched on, since the switch-on
    // is where they are expected to take effect.
    open.dispatch(fst::effMainsChanged, 1, nullptr);

    // The host's own channels: the input's, repeated or cut to the announced pins, and as many outputs.
    const int ins = open.effect->numInputs, outs = open.effect->numOutputs;
    RenderSpan span(source, open.effect->initialDelay, latency);
    auto result = sink.begin({ins, outs, span.outputLength()});
    juce::AudioBuffer<float> in(ins, blockLength), out(outs, blockLength);
    std::vector<float*> inPointers(static_cast<size_t>(ins)), outPointers(static_cast<size_t>(outs));
    // Steps through the processed length in blockLength chunks, the last one shorter: 1000 samples
    // with blockLength 256 give 256, 256, 256 and 232.
    for (juce::int64 start = 0; result.wasOk() && start < span.processedLength(); start += blockLength)
    {
        const auto count = static_cast<int>(juce::jmin<juce::int64>(blockLength, span.processedLength() - start));
        // Shrinking keeps the existing allocation, so no block reallocates after the first.
        in.setSize(ins, count, false, false, true);
        out.setSize(outs, count, false, false, true);
        result = span.fill(in, ins, start, count);
        if (result.failed())
            break;
        // Pointers are taken again after each resize so they match the buffers as sized for this
        // block.
        for (int c = 0; c < ins; ++c)
            inPointers[static_cast<size_t>(c)] = in.getWritePointer(c);
        for (int c = 0; c < outs; ++c)
            outPointers[static_cast<size_t>(c)] = out.getWritePointer(c);
        open.effect->processReplacing(open.effect, inPointers.data(), outPointers.data(), count);
        result = span.keep(out, sink, start, count);
    }

    // Sent even after a source or sink failure, so the effect is switched off before the
    // destructor closes it.
    open.dispatch(fst::effMainsChanged, 0, nullptr);
    return result;
}
} // namespace brindlehost
