#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>

namespace brindlehost
{
/** The plug-in's parameter IDs in host order; both formats list them at these indices. */
const juce::StringArray& parameterIds();

/** Loads a VST3 bundle (".vst3") or a VST 2 library (".so"/".dll"); null with an error text on failure. */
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

/** The samples a render runs through the plug-in and the part of them that its output keeps. */
class RenderSpan
{
public:
    RenderSpan(int inputLength, int latency, Latency handling);

    int processedLength() const { return processed; }
    int outputLength() const { return processed - firstKept; }

    /** Fills the block's channels with what the plug-in gets from start on: the input (channels past
        its last repeat the last) and silence after its end; channels from inputChannels on are cleared. */
    void fill(const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& block, int inputChannels,
              int start, int count) const;

    /** Copies what the output keeps of a processed block that began at start. */
    void keep(const juce::AudioBuffer<float>& block, juce::AudioBuffer<float>& output, int start,
              int count) const;

private:
    int inputLength, processed, firstKept;
};

struct RenderOptions
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool doublePrecision = false;
    int outputChannels = 2;
    Latency latency = Latency::cutOff;
    // The host's bypass instead of processing, for the blocks that start from bypassFrom up to but not
    // including bypassUntil (sample positions).
    juce::int64 bypassFrom = 0, bypassUntil = 0;

    /** The host's bypass for the whole render. */
    void bypassThroughout() { bypassUntil = std::numeric_limits<juce::int64>::max(); }
};

/** Prepares the plug-in and runs the whole input through it block by block, and as much silence after
    it as the latency handling asks for; returns the output. */
juce::AudioBuffer<float> render(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                const RenderOptions& options);

/** Runs one prepared block through the plug-in in the chosen precision, in place; with bypassed, the
    host's bypass takes the block instead. */
void processBlock(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& block, bool doublePrecision,
                  bool bypassed = false);

/** Reads a WAV file; fails with the reason (no such file, not a WAV file, no samples in it). */
juce::Result readWav(const juce::File& file, juce::AudioBuffer<float>& samples, double& sampleRate);

/** Writes a 32-bit float WAV file through the path (see toolsupport::writeThrough); fails with the
    reason. */
juce::Result writeWav(const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);

/** A sung-like test signal: a vowel-like tone at the given pitch with vibrato and short sibilant bursts. */
juce::AudioBuffer<float> makeDemoInput(double sampleRate, double seconds, double pitchHz, int channels);
} // namespace brindlehost
