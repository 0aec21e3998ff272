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

/** A readable report of identity, buses, parameters and latency. */
juce::String describe(juce::AudioPluginInstance& plugin);

/** Sets a parameter by its ID to a value on its 0..1 scale; false for an unknown ID. */
bool setParameter(juce::AudioPluginInstance& plugin, const juce::String& id, float value);

/** Reads a parameter's current value on its 0..1 scale. */
float getParameter(juce::AudioPluginInstance& plugin, const juce::String& id);

struct RenderOptions
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool doublePrecision = false;
    int outputChannels = 2;
    // The host's bypass instead of processing, for the blocks that start from bypassFrom up to but not
    // including bypassUntil (sample positions).
    juce::int64 bypassFrom = 0, bypassUntil = 0;

    /** The host's bypass for the whole render. */
    void bypassThroughout() { bypassUntil = std::numeric_limits<juce::int64>::max(); }
};

/** Prepares the plug-in and runs the whole input through it block by block; returns the output. */
juce::AudioBuffer<float> render(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                const RenderOptions& options);

/** Runs one prepared block through the plug-in in the chosen precision, in place; with bypassed, the
    host's bypass takes the block instead. */
void processBlock(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& block, bool doublePrecision,
                  bool bypassed = false);

/** Reads a WAV file; empty buffer on failure. */
juce::AudioBuffer<float> readWav(const juce::File& file, double& sampleRate);

/** Writes 32-bit float WAV; false on failure. */
bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);

/** A sung-like test signal: a vowel-like tone at the given pitch with vibrato and short sibilant bursts. */
juce::AudioBuffer<float> makeDemoInput(double sampleRate, double seconds, double pitchHz, int channels);
} // namespace brindlehost
