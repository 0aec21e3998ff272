#include "PluginHost.h"
#include "OutputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace brindlehost
{
const juce::StringArray& parameterIds()
{
    static const juce::StringArray ids{"enable",      "deess", "comp", "top",
                                       "pitchfollow", "input", "main", "unison"};
    return ids;
}

namespace
{
std::unique_ptr<juce::AudioPluginFormat> formatFor(const juce::File& file)
{
    if (file.hasFileExtension(".vst3"))
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::VSTPluginFormat>();
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& id)
{
    const int index = parameterIds().indexOf(id);
    auto& parameters = plugin.getParameters();
    return juce::isPositiveAndBelow(index, parameters.size()) ? parameters[index] : nullptr;
}

juce::String busText(juce::AudioProcessor& plugin, bool isInput)
{
    juce::StringArray buses;
    for (int i = 0; i < plugin.getBusCount(isInput); ++i)
        if (auto* bus = plugin.getBus(isInput, i))
            buses.add(bus->getName() + " (" + bus->getCurrentLayout().getDescription() + ", " +
                      juce::String(bus->getNumberOfChannels()) + " ch, " +
                      (bus->isEnabled() ? "enabled" : "disabled") + ")");
    return buses.joinIntoString("; ");
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(const juce::File& file, double sampleRate,
                                                      int blockSize, juce::String& error)
{
    auto format = formatFor(file);
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format->findAllTypesForFile(descriptions, file.getFullPathName());
    if (descriptions.isEmpty())
    {
        error = "no plug-in found in " + file.getFullPathName();
        return nullptr;
    }

    auto instance = format->createInstanceFromDescription(*descriptions[0], sampleRate, blockSize, error);
    return instance;
}

void pumpMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

void pumpMessagesUntil(const std::function<bool()>& done, int maxMilliseconds)
{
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
    parameter->setValueNotifyingHost(value);
    return true;
}

float getParameter(juce::AudioPluginInstance& plugin, const juce::String& id)
{
    auto* parameter = findParameter(plugin, id);
    return parameter != nullptr ? parameter->getValue() : -1.0f;
}

void processBlock(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& block, bool doublePrecision,
                  bool bypassed)
{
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
    pumpMessagesUntil([&] { return plugin.getLatencySamples() != 0; }, 10000);
    return plugin.getLatencySamples();
}

RenderSpan::RenderSpan(int inputLengthToUse, int latency, Latency handling)
    : inputLength(inputLengthToUse), processed(inputLength + (handling == Latency::cutOff ? 0 : latency)),
      firstKept(handling == Latency::compensated ? latency : 0)
{
}

void RenderSpan::fill(const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& block,
                      int inputChannels, int start, int count) const
{
    block.clear(0, count);
    const int fromInput = juce::jmin(count, inputLength - start);
    if (fromInput <= 0)
        return;
    for (int c = 0; c < juce::jmin(inputChannels, block.getNumChannels()); ++c)
        block.copyFrom(c, 0, input, juce::jmin(c, input.getNumChannels() - 1), start, fromInput);
}

void RenderSpan::keep(const juce::AudioBuffer<float>& block, juce::AudioBuffer<float>& output, int start,
                      int count) const
{
    const int skipped = juce::jmax(0, firstKept - start);
    if (skipped >= count)
        return;
    for (int c = 0; c < output.getNumChannels(); ++c)
        output.copyFrom(c, start + skipped - firstKept, block, c, skipped, count - skipped);
}

juce::AudioBuffer<float> render(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                const RenderOptions& options)
{
    plugin.setProcessingPrecision(options.doublePrecision ? juce::AudioProcessor::doublePrecision
                                                          : juce::AudioProcessor::singlePrecision);
    // prepareToPlay records the rate and block size itself: set beforehand, JUCE's VST3 host would skip
    // preparing an instance that is still active, and the plug-in would get blocks it never sized for.
    plugin.prepareToPlay(options.sampleRate, options.blockSize);

    const int inputs = plugin.getTotalNumInputChannels();
    const int outputs = plugin.getTotalNumOutputChannels();
    const RenderSpan span(input.getNumSamples(),
                          options.latency == Latency::cutOff ? 0 : preparedLatency(plugin), options.latency);

    juce::AudioBuffer<float> output(outputs, span.outputLength());
    juce::AudioBuffer<float> block(juce::jmax(inputs, outputs), options.blockSize);

    for (int start = 0; start < span.processedLength(); start += options.blockSize)
    {
        const int count = juce::jmin(options.blockSize, span.processedLength() - start);
        block.setSize(block.getNumChannels(), count, false, false, true);
        span.fill(input, block, inputs, start, count);

        const bool bypassed = start >= options.bypassFrom && start < options.bypassUntil;
        processBlock(plugin, block, options.doublePrecision, bypassed);

        span.keep(block, output, start, count);
    }

    plugin.releaseResources();
    return output;
}

juce::Result readWav(const juce::File& file, juce::AudioBuffer<float>& samples, double& sampleRate)
{
    if (file.isDirectory())
        return juce::Result::fail("is a directory");
    if (!file.exists())
        return juce::Result::fail("no such file");
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return juce::Result::fail("cannot be opened for reading");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
    if (reader == nullptr)
        return juce::Result::fail("not a WAV file");
    if (reader->lengthInSamples <= 0)
        return juce::Result::fail("holds no samples");
    // A render runs the plug-in's latency on after the input, in the same buffers.
    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
        return juce::Result::fail("is too long: " + juce::String(reader->lengthInSamples) + " samples");

    samples.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    if (!reader->read(&samples, 0, samples.getNumSamples(), 0, true, true))
        return juce::Result::fail("its samples cannot be read");
    sampleRate = reader->sampleRate;
    return juce::Result::ok();
}

juce::Result writeWav(const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // Made whole in memory first: the writer goes back to fill in the header, which a pipe or a device
    // cannot do, and a file is touched only once everything is ready for it.
    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::MemoryOutputStream>(bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            stream.get(), sampleRate, static_cast<unsigned int>(buffer.getNumChannels()), 32, {}, 0));
        if (writer == nullptr)
            return juce::Result::fail("no WAV writer for " + juce::String(buffer.getNumChannels()) +
                                      " channels at " + juce::String(sampleRate) + " Hz");
        stream.release(); // the writer owns it now
        if (!writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples()))
            return juce::Result::fail("the WAV data could not be made");
    } // the writer completes the header as it goes, and the stream flushes into the block
    return toolsupport::writeThrough(file, bytes);
}
} // namespace brindlehost
