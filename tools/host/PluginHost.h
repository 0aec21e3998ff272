#pragma once

#include "ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>

namespace brindlehost
{
using toolsupport::parameterIds;

/** A plug-in's library (a VST 2 library, or the one inside a VST3 bundle for this system), loaded for
    as long as this lives, so that whatever opens it meanwhile finds it loaded. */
class PluginLibrary
{
public:
    /** Loads the library of a VST 2 library or a VST3 bundle. Fails with the reason: a library cut off
        before the parts its header lists (mapping them would end this process), or the loader's own
        words, which JUCE's formats keep to themselves. */
    juce::Result load(const juce::File& plugin);

    /** One of the library's functions; null where it has none of that name. */
    void* getFunction(const juce::String& name) { return library.getFunction(name); }

private:
    juce::DynamicLibrary library;
};

/** Loads a VST3 bundle (".vst3"; on Windows its DLL too, as hosts there take either) or a VST 2
    library (".so"/".dll"); null with an error text on failure. */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin(const juce::File& file, double sampleRate,
                                                      int blockSize, juce::String& error);

/** Lets queued messages (latency changes, parameter notifications) reach the host side. */
void pumpMessages(int milliseconds);

/** Lets queued messages reach the host side until `done` holds, for `maxMilliseconds` at most. A VST3
    plug-in posts its latency notice from its own message thread, which a busy machine may run late. */
void pumpMessagesUntil(const std::function<bool()>& done, int maxMilliseconds);

/** A readable report of identity, buses, parameters (with their IDs) and latency. */
juce::String describe(juce::AudioPluginInstance& plugin);

/** Sets a parameter by its ID to a value on its 0..1 scale; false for an unknown ID. */
bool setParameter(juce::AudioPluginInstance& plugin, const juce::String& id, float value);

/** Reads a parameter's current value on its 0..1 scale. */
float getParameter(juce::AudioPluginInstance& plugin, const juce::String& id);

/** Whether two values of the parameter at this index in parameterIds() mean the same: the switch on or
    off alike, the others equal on their grid of 0.001. A host keeps the last value it sent until the
    plug-in reports one, so a value read back may differ from what the plug-in made of it by that
    much. */
bool sameValue(int index, float a, float b);

/** A parameter value to set: the parameter's index in host order (see parameterIds) and a value on its
    0..1 scale. */
struct ParameterSetting
{
    int index;
    float value;
};

/** The latency a prepared plug-in reports. A VST3 plug-in posts it from its own message thread after
    preparing, which a busy machine may run late, so while it reads 0 it is waited for (10 s at most). */
int preparedLatency(juce::AudioPluginInstance& plugin);

/** What a render does about the plug-in's latency, by which its output comes late. */
enum class Latency
{
    cutOff,     // the output is as long as the input, so the input's last latency's worth never comes out
    runOn,      // silence follows the input until all of it has come out: latency samples longer
    compensated // run on, and the first latency samples dropped: as long as the input, aligned with it
};

/** Where a render's input comes from, block by block. */
class RenderSource
{
public:
    virtual ~RenderSource() = default;

    virtual int getNumChannels() const = 0;
    virtual juce::int64 getLength() const = 0;

    /** Writes the next count samples of its first `channels` channels (at most getNumChannels()) into
        the block's first channels, from the block's start; fails with the reason. */
    virtual juce::Result read(juce::AudioBuffer<float>& block, int channels, int count) = 0;
};

/** What a render tells its sink before the first block. */
struct RenderShape
{
    int inputChannels;  // the plug-in's, of which the source fills the first ones
    int outputChannels; // the plug-in's, which the sink gets
    juce::int64 outputLength;
};

/** Where a render's output goes, block by block. */
class RenderSink
{
public:
    virtual ~RenderSink() = default;

    /** Called once, before the first block; fails with the reason. */
    virtual juce::Result begin(const RenderShape& shape) = 0;

    /** Takes count samples of every channel of the block from start on; fails with the reason. */
    virtual juce::Result write(const juce::AudioBuffer<float>& block, int start, int count) = 0;
};

/** A whole buffer as a render's input. */
class BufferSource : public RenderSource
{
public:
    explicit BufferSource(const juce::AudioBuffer<float>& samples) : input(samples) {}

    int getNumChannels() const override { return input.getNumChannels(); }
    juce::int64 getLength() const override { return input.getNumSamples(); }
    juce::Result read(juce::AudioBuffer<float>& block, int channels, int count) override;

private:
    const juce::AudioBuffer<float>& input;
    int position = 0;
};

/** A render's output gathered into one buffer. */
class BufferSink : public RenderSink
{
public:
    juce::Result begin(const RenderShape& shape) override;
    juce::Result write(const juce::AudioBuffer<float>& block, int start, int count) override;

    juce::AudioBuffer<float> output;

private:
    int position = 0;
};

/** The samples a render runs through the plug-in and the part of them that its output keeps. */
class RenderSpan
{
public:
    RenderSpan(RenderSource& source, int latency, Latency handling);

    juce::int64 processedLength() const { return processed; }
    juce::int64 outputLength() const { return processed - firstKept; }

    /** Fills the block's channels with what the plug-in gets from start on, in order: the source's
        next samples (channels past its last repeat the last) and silence after its end; channels from
        inputChannels on are cleared. */
    juce::Result fill(juce::AudioBuffer<float>& block, int inputChannels, juce::int64 start, int count);

    /** Hands what the output keeps of a processed block that began at start to the sink. */
    juce::Result keep(const juce::AudioBuffer<float>& block, RenderSink& sink, juce::int64 start,
                      int count) const;

private:
    RenderSource& source;
    juce::int64 inputLength, processed, firstKept;
};

struct RenderOptions
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool doublePrecision = false;
    Latency latency = Latency::cutOff;
    // The host's bypass instead of processing, for the blocks that start from bypassFrom up to but not
    // including bypassUntil (sample positions).
    juce::int64 bypassFrom = 0, bypassUntil = 0;

    /** The host's bypass for the whole render. */
    void bypassThroughout() { bypassUntil = std::numeric_limits<juce::int64>::max(); }
};

/** Prepares the plug-in and runs the source through it block by block, and as much silence after it
    as the latency handling asks for, into the sink; fails with the first reason the source or the sink
    gives, where the render stops. */
juce::Result render(juce::AudioPluginInstance& plugin, RenderSource& source, RenderSink& sink,
                    const RenderOptions& options);

/** The same with the whole input and output in memory. */
juce::AudioBuffer<float> render(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                const RenderOptions& options);

/** Runs one prepared block through the plug-in in the chosen precision, in place; with bypassed, the
    host's bypass takes the block instead. */
void processBlock(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& block, bool doublePrecision,
                  bool bypassed = false);

/** Where the plug-in's own block (its parameters as XML) sits in a host's saved state. JUCE's VST3
    host keeps the component's state as base64 text in XML, the plug-in's block first and the VST3
    wrapper's private data after it; JUCE's VST 2 host keeps it as the chunk at the end of a bank
    file. */
struct HostState
{
    bool vst3;

    /** The plug-in's block; empty if the state is not laid out as this format's. */
    juce::MemoryBlock pluginBlock(const juce::MemoryBlock& hostState) const;

    /** The host's state with the plug-in's block replaced; empty if the state is not laid out as this
        format's. */
    juce::MemoryBlock withPluginBlock(const juce::MemoryBlock& hostState, const juce::MemoryBlock& block) const;
};

/** The parameter values that a host's saved state gives the plug-in, by index in parameterIds(): those
    that its block names with a number. Fails when the state holds no block of the plug-in's in this
    format's layout. */
juce::Result savedParameterValues(const juce::MemoryBlock& hostState, bool vst3, std::map<int, float>& values);

/** A sung-like test signal, made as it is read: a vowel-like tone at the given pitch with vibrato and
    short sibilant bursts. */
class DemoSignal : public RenderSource
{
public:
    DemoSignal(double sampleRate, double pitchHz, juce::int64 length);

    int getNumChannels() const override { return 2; }
    juce::int64 getLength() const override { return length; }
    juce::Result read(juce::AudioBuffer<float>& block, int channels, int count) override;

private:
    const double sampleRate, pitchHz;
    const juce::int64 length;
    juce::int64 position = 0;
    juce::Random noise{1234};
    double phase = 0.0;
    float previousNoise = 0.0f;
};

/** The demo signal of these seconds in a buffer, each channel the same. */
juce::AudioBuffer<float> makeDemoInput(double sampleRate, double seconds, double pitchHz, int channels);
} // namespace brindlehost
