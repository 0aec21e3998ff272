/*
 * Turns a fader's raw parameter value into the text drawn under it, scaling it in float per kind
 * and truncating toward zero to whole units or tenths of a dB.
 */
#include "editor/ValueText.h"

namespace
{
// Tenths of a dB as the framework's default double formatting writes them: "-2.8", "0", "10".
juce::String decibelText(int tenths)
{
    return juce::String(static_cast<double>(tenths) * 0.1) + "dB";
}
} // namespace

juce::String makeValueText(ValueTextKind kind, float value)
{
    switch (kind)
    {
    case ValueTextKind::percent:
        return juce::String(static_cast<int>(value * 100.0f)) + " %";
    case ValueTextKind::topGain:
        // A value of 0.25 gives 50 - 100 = -50 tenths, which is -5 dB.
        return decibelText(static_cast<int>(value * 200.0f - 100.0f));
    case ValueTextKind::followMs:
        return juce::String(static_cast<int>(value * 77.0f + 3.0f)) + "ms";
    case ValueTextKind::levelGain:
        return decibelText(static_cast<int>(value * 120.0f - 60.0f));
    }
    return {};
}
