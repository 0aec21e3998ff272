/*
 * Loads a plug-in through JUCE's formats after first opening its library directly, so a loader
 * failure or a cut-off ELF file comes back with a readable reason. It also reports the plug-in and
 * reads or sets its parameters by the IDs of parameterIds(). Rendering pulls a RenderSource
 * through the plug-in block by block. RenderSpan works out how many samples are processed and
 * which of them the RenderSink keeps, and preparedLatency pumps messages until a latency is
 * reported. render keeps a fixed order: set precision, prepareToPlay, read latency, sink.begin,
 * the block loop, then releaseResources. HostState finds and swaps the plug-in's own block inside
 * a host's saved state, and savedParameterValues reads parameter values from that block's XML.
 */
#include "PluginHost.h"

#include <cstring>

#if JUCE_WINDOWS
#include "SystemError.h"
#else
#include <dlfcn.h>
#endif
#if JUCE_LINUX
#include <elf.h>
#endif

namespace brindlehost
{
namespace
{
std::unique_ptr<juce::AudioPluginFormat> formatFor(const juce::File& file)
{
    // The choice rests only on the extension: "Delay.vst3" takes the VST3 format, while "Delay.so"
    // or "Delay.dll" takes the VST 2 one.
    if (file.hasFileExtension(".vst3"))
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::VSTPluginFormat>();
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& id)
{
    // indexOf gives -1 for an unknown ID, and isPositiveAndBelow rejects both that and an index
    // past the plug-in's parameter count, so either case returns nullptr. The plug-in's parameter
    // order is taken to match parameterIds().
    const int index = parameterIds().indexOf(id);
    auto& parameters = plugin.getParameters();
    return juce::isPositiveAndBelow(index, parameters.size()) ? parameters[index] : nullptr;
}

juce::String busText(juce::AudioProcessor& plugin, bool isInput)
{
    juce::StringArray buses;
    // Buses for which getBus returns null are skipped, and a plug-in with no buses gives an empty
    // string.
    for (int i = 0; i < plugin.getBusCount(isInput); ++i)
        if (auto* bus = plugin.getBus(isInput, i))
            buses.add(bus->getName() + " (" + bus->getCurrentLayout().getDescription() + ", " +
                      juce::String(bus->getNumberOfChannels()) + " ch, " +
                      (bus->isEnabled() ? "enabled" : "disabled") + ")");
    return buses.joinIntoString("; ");
}

/** The file that holds a plug-in's code: a VST 2 library itself, or in a VST3 bundle the one for this
    system, where hosts look for it. */
juce::File libraryOf(const juce::File& plugin)
{
    // A VST 2 plug-in is one file, returned as it is; only a directory is treated as a bundle.
    if (!plugin.isDirectory())
        return plugin;
    const auto binaries = plugin.getChildFile("Contents");
#if JUCE_WINDOWS
    // On Windows the DLL keeps the bundle's full name, e.g.
    // Delay.vst3/Contents/x86_64-win/Delay.vst3. The Linux branch swaps the extension instead,
    // giving .../x86_64-linux/Delay.so.
    return binaries.getChildFile("x86_64-win").getChildFile(plugin.getFileName());
#else
    return binaries.getChildFile("x86_64-linux").getChildFile(plugin.getFileNameWithoutExtension() + ".so");
#endif
}

/** Whether a library holds everything its header lists: on Linux, mapping the missing part of a cut-off
    ELF library ends the process with a bus error. Fails with the reason; what is no ELF library at all
    is left to the loader. */
juce::Result checkLibraryIsWhole(const juce::File& library)
{
#if JUCE_LINUX
    juce::FileInputStream in(library);
    Elf64_Ehdr header;
    // A file that can't be opened, is shorter than a 64-bit header, lacks the ELF magic or is
    // 32-bit passes this check untouched.
    if (!in.openedOk() || in.read(&header, sizeof(header)) != static_cast<int>(sizeof(header)) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return juce::Result::ok(); // not for this check to judge: the loader refuses it
    const auto size = static_cast<juce::uint64>(in.getTotalLength());
    // The test is written as length <= size - offset, after offset <= size, so no sum can
    // overflow. For example, with size 1000, offset 900 and length 200, 200 <= 100 fails.
    const auto within = [size](juce::uint64 offset, juce::uint64 length)
    { return offset <= size && length <= size - offset; };

    // The counts are widened to 64 bits before multiplying. The section header table is checked
    // only when one is listed, since e_shoff 0 means there is none.
    bool whole = within(header.e_phoff, juce::uint64{header.e_phnum} * header.e_phentsize) &&
                 (header.e_shoff == 0 || within(header.e_shoff, juce::uint64{header.e_shnum} * header.e_shentsize));
    // Each program header is read at its own offset, stepping by the header's e_phentsize. A short
    // read, or a loadable segment whose file bytes run past the end, stops the loop with whole
    // false.
    for (int i = 0; whole && i < header.e_phnum; ++i)
    {
        Elf64_Phdr segment;
        in.setPosition(static_cast<juce::int64>(header.e_phoff + juce::uint64(i) * header.e_phentsize));
        whole = in.read(&segment, sizeof(segment)) == static_cast<int>(sizeof(segment)) &&
                (segment.p_type != PT_LOAD || within(segment.p_offset, segment.p_filesz));
    }
    if (!whole)
        return juce::Result::fail(library.getFullPathName() + " is cut off: its " + juce::String(size) +
                                  " bytes end before the parts that its header lists");
#else
    juce::ignoreUnused(library);
#endif
    return juce::Result::ok();
}

/** Why the system's loader did not open the library, in its own words. */
juce::String loaderFailure(const juce::File& library)
{
#if JUCE_WINDOWS
    // GetLastError has to be read right after the failed open, before any other system call can
    // replace it.
    return library.getFullPathName() + ": " + toolsupport::systemErrorText(GetLastError());
#else
    // It names the library, or the one of its own libraries that failed.
    const char* reason = ::dlerror();
    // dlerror clears the error it reports, so a later call gives null; in that case only the path
    // is named.
    return reason != nullptr ? juce::String::fromUTF8(reason) : library.getFullPathName() + ": not loaded";
#endif
}
} // namespace

juce::Result PluginLibrary::load(const juce::File& plugin)
{
    const auto file = libraryOf(plugin);
    // The check comes before open, because opening a cut-off library could end the process.
    if (const auto whole = checkLibraryIsWhole(file); whole.failed())
        return whole;
    if (!library.open(file.getFullPathName()))
        return juce::Result::fail(loaderFailure(file));
    return juce::Result::ok();
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(const juce::File& file, double sampleRate,
                                                      int blockSize, juce::String& error)
{
    // JUCE's formats keep the loader's reason for a failure to themselves: loaded first, the library
    // gives it, and then stays loaded until the format has opened it too.
    PluginLibrary held;
    if (const auto loaded = held.load(file); loaded.failed())
    {
        error = loaded.getErrorMessage();
        return nullptr;
    }
    auto format = formatFor(file);
    juce::OwnedArray<juce::PluginDescription> descriptions;
#if JUCE_WINDOWS
    // JUCE's VST3 host here takes the DLL only, not the bundle folder that holds it.
    format->findAllTypesForFile(descriptions, libraryOf(file).getFullPathName());
#else
    // On other systems the bundle directory, or the VST 2 file itself, is what gets scanned.
    format->findAllTypesForFile(descriptions, file.getFullPathName());
#endif
    if (descriptions.isEmpty())
    {
        error = "no plug-in found in " + file.getFullPathName();
        return nullptr;
    }

    // Only the first type found is instantiated. If creation fails, JUCE fills error and null is
    // returned.
    auto instance = format->createInstanceFromDescription(*descriptions[0], sampleRate, blockSize, error);
    return instance;
}

void pumpMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

void pumpMessagesUntil(const std::function<bool()>& done, int maxMilliseconds)
{
    // done() is tested before any pumping, so a condition that already holds returns at once.
    // Otherwise messages are pumped in 10 ms slices until the deadline, which can be overshot by
    // up to one slice.
    const auto giveUp = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(maxMilliseconds);
    while (!done() && juce::Time::getMillisecondCounter() < giveUp)
        pumpMessages(10);
}

juce::String describe(juce::AudioPluginInstance& plugin)
{
    const auto d = plugin.getPluginDescription();
    juce::String text;
    text << "name: " << d.name << "\n"
         << "format: " << d.pluginFormatName << "\n"
         << "vendor: " << d.manufacturerName << "\n"
         << "version: " << d.version << "\n"
         << "category: " << d.category << "\n"
         << "instrument: " << (d.isInstrument ? "yes" : "no") << "\n"
         << "unique id: " << juce::String::toHexString(d.uniqueId) << "\n"
         << "accepts midi: " << (plugin.acceptsMidi() ? "yes" : "no") << "\n"
         << "produces midi: " << (plugin.producesMidi() ? "yes" : "no") << "\n"
         << "programs: " << plugin.getNumPrograms() << "\n"
         << "double precision: " << (plugin.supportsDoublePrecisionProcessing() ? "yes" : "no") << "\n"
         << "inputs: " << busText(plugin, true) << "\n"
         << "outputs: " << busText(plugin, false) << "\n"
         << "latency: " << plugin.getLatencySamples() << "\n"
         << "tail seconds: " << plugin.getTailLengthSeconds() << "\n"
         << "editor: " << (plugin.hasEditor() ? "yes" : "no") << "\n";

    // VST 2 has no call for a parameter's default: JUCE's host reads 0 for every one.
    const bool defaultsReported = d.pluginFormatName != "VST";
    auto& parameters = plugin.getParameters();
    text << "parameters: " << parameters.size() << "\n";
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters[i];
        // Parameters past the ID list are labelled as the host's bypass. With 5 IDs and 6
        // parameters, index 5 reads "no id: the host's bypass".
        const auto id = juce::isPositiveAndBelow(i, parameterIds().size())
                            ? "id " + parameterIds()[i]
                            : juce::String("no id: the host's bypass");
        text << "  " << i << ": " << p->getName(64) << " (" << id << ") = " << p->getValue() << " (default "
             << (defaultsReported ? juce::String(p->getDefaultValue()) : "not reported by VST 2") << ", \""
             << p->getCurrentValueAsText() << "\")\n";
    }
    return text;
}

bool setParameter(juce::AudioPluginInstance& plugin, const juce::String& id, float value)
{
    auto* parameter = findParameter(plugin, id);
    if (parameter == nullptr)
        return false;
    // The value is expected on the 0..1 scale, and listeners are told of the change as well as the
    // plug-in.
    parameter->setValueNotifyingHost(value);
    return true;
}

float getParameter(juce::AudioPluginInstance& plugin, const juce::String& id)
{
    auto* parameter = findParameter(plugin, id);
    // -1 lies outside the 0..1 scale, so it marks an unknown ID.
    return parameter != nullptr ? parameter->getValue() : -1.0f;
}

bool sameValue(int index, float a, float b)
{
    if (parameterIds()[index] == "enable")
        return (a >= 0.5f) == (b >= 0.5f);
    // For example, 0.5 and 0.5009 match, while 0.5 and 0.502 do not.
    return std::abs(a - b) <= 1e-3f;
}

void processBlock(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& block, bool doublePrecision,
                  bool bypassed)
{
    // The MIDI buffer is fresh and empty for each block, and any MIDI the plug-in writes into it
    // is dropped.
    juce::MidiBuffer midi;
    const auto process = [&](auto& buffer)
    {
        if (bypassed)
            plugin.processBlockBypassed(buffer, midi);
        else
            plugin.processBlock(buffer, midi);
    };
    if (!doublePrecision)
    {
        process(block);
        return;
    }

    // The plug-in's precision, set in render, has to agree with doublePrecision. The samples are
    // widened into a separate buffer, processed, then narrowed back into block.
    juce::AudioBuffer<double> wide(block.getNumChannels(), block.getNumSamples());
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            wide.setSample(c, i, static_cast<double>(block.getSample(c, i)));
    process(wide);
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample(c, i, static_cast<float>(wide.getSample(c, i)));
}

int preparedLatency(juce::AudioPluginInstance& plugin)
{
    // Latency is read only after prepareToPlay. A plug-in whose latency really is 0 keeps this
    // waiting the full 10000 ms before 0 is returned.
    pumpMessagesUntil([&] { return plugin.getLatencySamples() != 0; }, 10000);
    return plugin.getLatencySamples();
}

juce::Result BufferSource::read(juce::AudioBuffer<float>& block, int channels, int count)
{
    for (int c = 0; c < channels; ++c)
        block.copyFrom(c, 0, input, c, position, count);
    position += count;
    return juce::Result::ok();
}

juce::Result BufferSink::begin(const RenderShape& shape)
{
    // AudioBuffer sizes are int, so a longer output fails here before any block is processed.
    if (shape.outputLength > std::numeric_limits<int>::max())
        return juce::Result::fail("too long to be held whole: " + juce::String(shape.outputLength) + " samples");
    output.setSize(shape.outputChannels, static_cast<int>(shape.outputLength));
    position = 0;
    return juce::Result::ok();
}

juce::Result BufferSink::write(const juce::AudioBuffer<float>& block, int start, int count)
{
    // Output channel c comes from block channel c. render sizes the block to max(inputs, outputs),
    // so every output channel exists in it.
    for (int c = 0; c < output.getNumChannels(); ++c)
        output.copyFrom(c, position, block, c, start, count);
    position += count;
    return juce::Result::ok();
}

// The initializers depend on declaration order, since processed reads inputLength. For input 1000
// and latency 64: cutOff processes and keeps 1000; runOn processes and keeps 1064; compensated
// processes 1064 and keeps 1000 from sample 64 on.
RenderSpan::RenderSpan(RenderSource& sourceToUse, int latency, Latency handling)
    : source(sourceToUse), inputLength(source.getLength()),
      processed(inputLength + (handling == Latency::cutOff ? 0 : latency)),
      firstKept(handling == Latency::compensated ? latency : 0)
{
}

juce::Result RenderSpan::fill(juce::AudioBuffer<float>& block, int inputChannels, juce::int64 start, int count)
{
    // All channels are cleared first, so samples after the input's end and channels the source
    // doesn't fill stay silent.
    block.clear(0, count);
    // This is the number of input samples left for this block. With inputLength 1000, start 512
    // and count 512 it is 488, and the last 24 samples stay silent; blocks wholly past the end get
    // 0.
    const auto fromInput = static_cast<int>(juce::jlimit<juce::int64>(0, count, inputLength - start));
    const int channels = juce::jmin(inputChannels, block.getNumChannels());
    const int read = juce::jmin(channels, source.getNumChannels());
    if (fromInput == 0 || read == 0)
        return juce::Result::ok();
    const auto result = source.read(block, read, fromInput);
    // A mono source feeding a stereo plug-in gets channel 0 copied into channel 1.
    for (int c = read; c < channels; ++c)
        block.copyFrom(c, 0, block, read - 1, 0, fromInput);
    return result;
}

juce::Result RenderSpan::keep(const juce::AudioBuffer<float>& block, RenderSink& sink, juce::int64 start,
                              int count) const
{
    // These are the block's leading samples that fall before firstKept. With firstKept 64 and
    // start 0, 64 are skipped and 448 written from offset 64; later blocks skip none. A latency
    // longer than a block drops whole blocks.
    const auto skipped = static_cast<int>(juce::jlimit<juce::int64>(0, count, firstKept - start));
    return skipped < count ? sink.write(block, skipped, count - skipped) : juce::Result::ok();
}

juce::Result render(juce::AudioPluginInstance& plugin, RenderSource& source, RenderSink& sink,
                    const RenderOptions& options)
{
    // Precision is set before prepareToPlay, so the plug-in is prepared for the precision
    // processBlock will use.
    plugin.setProcessingPrecision(options.doublePrecision ? juce::AudioProcessor::doublePrecision
                                                          : juce::AudioProcessor::singlePrecision);
    // prepareToPlay records the rate and block size itself: set beforehand, JUCE's VST3 host would skip
    // preparing an instance that is still active, and the plug-in would get blocks it never sized for.
    plugin.prepareToPlay(options.sampleRate, options.blockSize);

    const int inputs = plugin.getTotalNumInputChannels();
    const int outputs = plugin.getTotalNumOutputChannels();
    // cutOff needs no latency, so the wait in preparedLatency is skipped for it.
    RenderSpan span(source, options.latency == Latency::cutOff ? 0 : preparedLatency(plugin), options.latency);
    // If begin fails, the loop condition stops before any block is processed.
    auto result = sink.begin({inputs, outputs, span.outputLength()});

    // Processing happens in place, so the block needs room for whichever of input or output has
    // more channels.
    juce::AudioBuffer<float> block(juce::jmax(inputs, outputs), options.blockSize);
    for (juce::int64 start = 0; result.wasOk() && start < span.processedLength(); start += options.blockSize)
    {
        // The last block may be shorter: 1064 samples at a block size of 512 run as 512, 512 and
        // 40.
        const auto count = static_cast<int>(juce::jmin<juce::int64>(options.blockSize, span.processedLength() - start));
        // Existing content isn't kept, and the buffer isn't reallocated when it shrinks for the
        // last block; fill clears what is used.
        block.setSize(block.getNumChannels(), count, false, false, true);
        result = span.fill(block, inputs, start, count);
        if (result.failed())
            break;

        // Bypass is decided by the block's start sample alone, so a range that begins inside a
        // block takes effect from the next block. The defaults 0..0 never bypass.
        const bool bypassed = start >= options.bypassFrom && start < options.bypassUntil;
        processBlock(plugin, block, options.doublePrecision, bypassed);

        result = span.keep(block, sink, start, count);
    }

    // Resources are released whether the loop finished or stopped on a failure.
    plugin.releaseResources();
    return result;
}

juce::AudioBuffer<float> render(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                const RenderOptions& options)
{
    BufferSource source(input);
    BufferSink sink;
    const auto result = render(plugin, source, sink, options);
    // jassert checks the result only in debug builds; otherwise the sink's buffer comes back as it
    // was left, for example empty if begin failed.
    jassert(result.wasOk());
    return std::move(sink.output);
}

namespace
{
constexpr char pluginBlockMagic[] = "VC2!";

int findPluginBlock(const juce::MemoryBlock& data)
{
    const auto* bytes = static_cast<const char*>(data.getData());
    // The first 4 bytes of the marker are compared, without its terminating nul, and the first
    // match is returned. Data shorter than 4 bytes, or with no match, gives -1.
    for (size_t i = 0; i + 4 <= data.getSize(); ++i)
        if (std::memcmp(bytes + i, pluginBlockMagic, 4) == 0)
            return static_cast<int>(i);
    return -1;
}

juce::MemoryBlock componentState(const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock state;
    // Data not in JUCE's XML-binary form, or without an IComponent child, yields an empty block.
    // The child's text is decoded from base64.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize())))
        if (auto* component = xml->getChildByName("IComponent"))
            state.fromBase64Encoding(component->getAllSubText());
    return state;
}

// JUCE's VST 2 host saves a bank file (or takes a program file): its magic "CcnK", a header, the chunk.
constexpr char bankMagic[] = "CcnK";
} // namespace

juce::MemoryBlock HostState::pluginBlock(const juce::MemoryBlock& hostState) const
{
    const auto payload = vst3 ? componentState(hostState) : hostState;
    // A VST 2 state is used as it is, but only if it starts with the bank magic.
    if (!vst3 && (payload.getSize() < 4 || std::memcmp(payload.getData(), bankMagic, 4) != 0))
        return {};
    const int start = findPluginBlock(payload);
    // The block is taken as the marker, then a 4-byte little-endian count at start + 4, then that
    // count plus 9 bytes in all; a count of 100 gives 109 bytes. It is clamped to what remains, so
    // a large count cannot read past the payload.
    if (start < 0 || payload.getSize() < static_cast<size_t>(start) + 9)
        return {};
    const auto* bytes = static_cast<const char*>(payload.getData()) + start;
    const auto length = static_cast<size_t>(juce::ByteOrder::littleEndianInt(bytes + 4)) + 9;
    return juce::MemoryBlock(bytes, juce::jmin(length, payload.getSize() - static_cast<size_t>(start)));
}

juce::MemoryBlock HostState::withPluginBlock(const juce::MemoryBlock& hostState, const juce::MemoryBlock& block) const
{
    if (vst3)
    {
        // Without the wrapper's private data the wrapper hands the whole component state over.
        auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
        auto* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
        if (component == nullptr)
            return {};
        // Everything in the IComponent text is replaced, so whatever followed the plug-in's block
        // there is dropped.
        component->deleteAllTextElements();
        component->addTextElement(block.toBase64Encoding());
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary(*xml, result);
        return result;
    }

    const int start = findPluginBlock(hostState);
    // The chunk size is written in the 4 bytes before the marker, so a marker nearer than 4 bytes
    // to the start is rejected.
    if (start < 4)
        return {};
    // Everything before the marker is kept and the new block is appended; anything after the old
    // block is dropped.
    juce::MemoryBlock result(hostState.getData(), static_cast<size_t>(start));
    result.append(block.getData(), block.getSize());
    // The chunk size is stored big-endian, unlike the little-endian count inside the block. A
    // 300-byte block gives the bytes 00 00 01 2C.
    const auto chunkSize = juce::ByteOrder::swapIfLittleEndian(static_cast<juce::uint32>(block.getSize()));
    result.copyFrom(&chunkSize, start - 4, sizeof(chunkSize));
    return result;
}

juce::Result savedParameterValues(const juce::MemoryBlock& hostState, bool vst3, std::map<int, float>& values)
{
    const auto block = HostState{vst3}.pluginBlock(hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
    // A state in the wrong layout gives an empty block from pluginBlock, and parsing that gives
    // null.
    if (xml == nullptr || !xml->hasTagName("Parameters"))
        return juce::Result::fail(juce::String("not a state that this plug-in's ") + (vst3 ? "VST3" : "VST 2") +
                                  " format saved");
    // The map is cleared only after the state is accepted, so a failure leaves the caller's values
    // untouched.
    values.clear();
    for (const auto* element : xml->getChildWithTagNameIterator("PARAM"))
    {
        const int index = parameterIds().indexOf(element->getStringAttribute("id"));
        const auto text = element->getStringAttribute("value").trim();
        // Elements with unknown IDs or with empty or non-numeric values are skipped, and the first
        // element for an index wins. Values are clamped to 0..1: "1.7" becomes 1 and "-0.2"
        // becomes 0.
        if (index >= 0 && text.containsOnly("0123456789.-+eE") && text.isNotEmpty() && values.count(index) == 0)
            values[index] = juce::jlimit(0.0f, 1.0f, text.getFloatValue());
    }
    return juce::Result::ok();
}
} // namespace brindlehost
