#include "PluginHost.h"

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

    auto& parameters = plugin.getParameters();
    text << "parameters: " << parameters.size() << "\n";
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters[i];
        text << "  " << i << ": " << p->getName(64) << " = " << p->getValue() << " (default "
             << p->getDefaultValue() << ", \"" << p->getCurrentValueAsText() << "\")\n";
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
    const int blockChannels = juce::jmax(inputs, outputs);
    const int length = input.getNumSamples();

    juce::AudioBuffer<float> output(outputs, length);
    juce::AudioBuffer<float> block(blockChannels, options.blockSize);

    for (int start = 0; start < length; start += options.blockSize)
    {
        const int count = juce::jmin(options.blockSize, length - start);
        block.setSize(blockChannels, count, false, false, true);
        block.clear();
        for (int c = 0; c < inputs; ++c)
            block.copyFrom(c, 0, input, juce::jmin(c, input.getNumChannels() - 1), start, count);

        const bool bypassed = start >= options.bypassFrom && start < options.bypassUntil;
        processBlock(plugin, block, options.doublePrecision, bypassed);

        for (int c = 0; c < outputs; ++c)
            output.copyFrom(c, start, block, c, 0, count);
    }

    plugin.releaseResources();
    return output;
}

juce::AudioBuffer<float> readWav(const juce::File& file, double& sampleRate)
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return {};
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels),
                                    static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
    sampleRate = reader->sampleRate;
    return buffer;
}

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(buffer.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    return writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}
} // namespace brindlehost
