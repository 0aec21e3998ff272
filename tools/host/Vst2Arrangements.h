#pragma once

#include <juce_core/juce_core.h>

namespace brindlehost
{
/** Loads a VST 2 library as a host built on Debian's fst headers does, without JUCE's plug-in hosting,
    and reports the pins that its effect record announces, then its answer to each of a fixed list of
    speaker arrangement offers (input, output) and, where it accepts one, the arrangements that it
    reports back. Empty, with an error text, when the library does not load. */
juce::String offerSpeakerArrangements(const juce::File& library, juce::String& error);
} // namespace brindlehost
