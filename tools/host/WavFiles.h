#pragma once

// WAV files read and written block by block, so that a render's memory does not grow with its length.

#include "OutputFile.h"
#include "PluginHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace brindlehost
{
/** A WAV file read block by block, as a render's input. */
class WavInput : public RenderSource
{
public:
    WavInput();
    ~WavInput() override;

    /** Opens a file that toolsupport::checkInput found readable; fails with the reason: not a WAV file
        (and what it looks like instead), samples in an encoding that is not read, none at all. */
    juce::Result open(const juce::File& file);

    double getSampleRate() const { return reader->sampleRate; }
    int getNumChannels() const override { return static_cast<int>(reader->numChannels); }

    /** The samples the file really holds. */
    juce::int64 getLength() const override { return length; }

    /** The samples its header promises: more than it holds when the file is cut off. */
    juce::int64 getPromisedLength() const { return reader->lengthInSamples; }

    /** See RenderSource; fails also when the file has become shorter since it was opened. */
    juce::Result read(juce::AudioBuffer<float>& block, int channels, int count) override;

private:
    class ShrinkWatch;
    ShrinkWatch* watch = nullptr; // the reader's stream, owned by the reader
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 length = 0, position = 0, dataOffset = 0;
};

/** Writes a 32-bit float WAV stream whose length is known beforehand, so that its header is whole from
    the first byte and nothing is written twice: a pipe or a device takes it as a file does. The bytes
    are those of JUCE's own WAV writer for one or two channels (RF64 from 4 GiB of samples on). */
class WavWriter
{
public:
    /** Writes the header for this many samples of each channel; fails with the reason. */
    juce::Result begin(toolsupport::OutputFile& output, int channels, double sampleRate, juce::int64 length);

    /** Writes count samples of each channel of the block from start on; fails with the reason. */
    juce::Result write(const juce::AudioBuffer<float>& block, int start, int count);

    /** Checks that every promised sample came; the output is then ready to be completed. */
    juce::Result finish();

private:
    toolsupport::OutputFile* output = nullptr;
    int channels = 0;
    juce::int64 promised = 0, written = 0;
    std::vector<const float*> sources;
    juce::HeapBlock<float> interleaved;
    int interleavedCapacity = 0;
};

/** A render's output written as a WAV file, its header made from what the render tells the sink. */
class WavSink : public RenderSink
{
public:
    WavSink(toolsupport::OutputFile& output, double sampleRate) : file(output), rate(sampleRate) {}

    juce::Result begin(const RenderShape& shape) override;
    juce::Result write(const juce::AudioBuffer<float>& block, int start, int count) override;

    /** See WavWriter::finish. */
    juce::Result finish() { return writer.finish(); }

private:
    toolsupport::OutputFile& file;
    double rate;
    WavWriter writer;
};
} // namespace brindlehost
