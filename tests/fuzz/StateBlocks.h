#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// Saved-state blocks for the fuzzer: what qualifies as a block, and the seeds it starts from.
namespace stateblocks
{
inline constexpr const char* parameterIds[] = {"enable",      "deess", "comp", "top",
                                               "pitchfollow", "input", "main", "unison"};

/** Whether a block qualifies for a restore: long enough, the magic, a positive length, and text that
    is strictly valid UTF-8 (no overlong forms, surrogates or code points past U+10FFFF), holds no
    processing instruction but the XML declaration and no document type declaration, where every "&"
    that JUCE's reader expands (in text and quoted values, not in comments, CDATA sections, processing
    instructions or closing tags) starts a well-formed reference to a Unicode scalar value or a named
    entity, and that parses as XML with a "Parameters" root in any letter case, opening at most 256
    tags. */
bool qualifies(const void* data, int sizeInBytes);

/** Blocks saved by real processors with various settings, the blocks that must not qualify, and
    the lenient and partial ones, each with a short name. */
std::vector<std::pair<juce::String, juce::MemoryBlock>> seeds();
} // namespace stateblocks
