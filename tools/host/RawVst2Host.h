#pragma once

#include "PluginHost.h"

#include <vector>

// A VST 2 library loaded and driven as a host built on Debian's fst headers does, without JUCE's
// plug-in hosting, which smooths over some of what such hosts may do.
namespace brindlehost
{
/** Reports the pins that the library's effect record announces, then its answer to each of a fixed list
    of speaker arrangement offers (input, output) and, where it accepts one, the arrangements that it
    reports back. Empty, with an error text, when the library does not load. */
juce::String offerSpeakerArrangements(const juce::File& library, juce::String& error);

/** Sets the parameters, switches the library's effect on at the sample rate with the largest block size
    announced as given (0 included, as some hosts announce), then runs the source through it in blocks
    of blockLength samples, and silence after it as the latency handling asks for (the effect's latency
    is its initial delay), into the sink. Fails with the reason: the library does not load, or the
    source or the sink fails, where the render stops. */
juce::Result renderAnnouncingBlockSize(const juce::File& library, RenderSource& source, RenderSink& sink,
                                       double sampleRate, int announcedBlockSize, int blockLength,
                                       const std::vector<ParameterSetting>& parameters, Latency latency);
} // namespace brindlehost
