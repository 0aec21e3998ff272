#pragma once

#include "WavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

// Whole WAV files for tests: inputs written by JUCE's own writer, outputs read back through the host
// tool's reader.
namespace testsupport
{
/** Reads a whole WAV file into memory; fails with the reason. */
inline juce::Result readWav(const juce::File& file, juce::AudioBuffer<float>& samples, double& sampleRate)
{
    brindlehost::WavInput input;
    if (const auto opened = input.open(file); opened.failed())
        return opened;
    if (input.getLength() > std::numeric_limits<int>::max())
        return juce::Result::fail("is too long to be read whole: " + juce::String(input.getLength()) + " samples");
    samples.setSize(input.getNumChannels(), static_cast<int>(input.getLength()));
    sampleRate = input.getSampleRate();
    return input.read(samples, samples.getNumChannels(), samples.getNumSamples());
}

/** Writes a buffer as a 32-bit float WAV file, replacing what was there; fails with the reason. */
inline juce::Result writeWav(const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return juce::Result::fail(file.getFullPathName() + ": cannot be written");
    std::unique_ptr<juce::AudioFormatWriter> writer(juce::WavAudioFormat().createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(buffer.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        return juce::Result::fail(file.getFullPathName() + ": no WAV writer for it");
    stream.release(); // the writer owns it now
    if (!writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples()))
        return juce::Result::fail(file.getFullPathName() + ": the samples could not be written");
    return juce::Result::ok();
}
} // namespace testsupport
