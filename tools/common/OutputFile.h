#pragma once

// How the command-line tools write their output files: through the path, as ordinary tools do.

#include <juce_core/juce_core.h>

namespace toolsupport
{
/** What can be told about writing at this path without touching anything there: it is not a directory
    and its folder exists. Fails with the reason, so that a long run does not end in a failed write. */
juce::Result checkOutputPath(const juce::File& file);

/** Writes the bytes through the path: opened for writing, truncated, written. Nothing there is deleted
    or replaced first, so a symbolic link is followed and a device or a named pipe stays what it is; a
    directory is refused. Fails with the reason. */
juce::Result writeThrough(const juce::File& file, const juce::MemoryBlock& bytes);
} // namespace toolsupport
