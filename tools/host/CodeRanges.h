#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace brindlehost
{
/** Where in memory the functions of a loaded library live whose symbol names start with a prefix, read
    from the library's own symbol table (hidden symbols included). Lets a stack be told apart: code of
    the plug-in's processor or code of its format wrapper and the host. */
class CodeRanges
{
public:
    /** Finds the functions in the loaded library whose file path starts with `pathPrefix` (for a VST3
        bundle, the bundle's path); an empty symbol prefix takes every function. False if the library
        is not loaded or has no symbol table. */
    bool load(const juce::String& pathPrefix, const char* symbolPrefix);

    /** Whether an address lies inside one of the functions found. */
    bool contains(const void* address) const noexcept;

private:
    std::vector<std::pair<juce::uint64, juce::uint64>> ranges;
};
} // namespace brindlehost
