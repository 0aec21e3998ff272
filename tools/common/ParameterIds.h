#pragma once

#include <juce_core/juce_core.h>

namespace toolsupport
{
/** The plug-in's parameter IDs in host order; both formats list them at these indices. */
inline const juce::StringArray& parameterIds()
{
    static const juce::StringArray ids{"enable", "deess", "comp", "top", "pitchfollow", "input", "main", "unison"};
    return ids;
}
} // namespace toolsupport
