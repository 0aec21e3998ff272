#pragma once

// How the command-line tools look at what they are given to read: the real cause when it cannot be
// read, and never more of it than they need.

#include <juce_core/juce_core.h>

namespace toolsupport
{
/** How a tool reads what is at a path. */
enum class Reading
{
    file,        // more than once, so only a regular file will do
    once,        // once, from start to end: a pipe or a device as well
    fileOrFolder // a plug-in: a library, or a bundle folder
};

/** Whether a path as typed ends in a slash, by which it names a folder and nothing else. */
bool namesFolder(const juce::String& path);

/** Checks a path given on the command line (as typed, relative to the working folder) before it is
    read. Fails with the cause the system gives: "no such file", "Permission denied" (for the file or a
    folder on the way), "is a directory" (unless a folder is read), "Not a directory" (a name that ends
    in a slash, or passes through a file); and where only a file will do, what is there instead: "is a
    pipe, from which <what> cannot be read: give a file". */
juce::Result checkInput(const juce::String& path, Reading reading, const juce::String& what);

/** Reads all that is at a checked path, in blocks and never more than `limit` bytes; fails with the
    reason, for more than that "is longer than <what> can be: more than <limit> bytes". */
juce::Result readAtMost(const juce::String& path, size_t limit, const juce::String& what, juce::MemoryBlock& bytes);
} // namespace toolsupport
