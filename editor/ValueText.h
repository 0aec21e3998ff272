#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** How a fader's raw parameter value reads under the fader. */
enum class ValueTextKind
{
    percent,  ///< 0 to 100 %
    topGain,  ///< -10 to +10 dB in 0.1 dB steps
    followMs, ///< 3 to 80 ms
    levelGain ///< -6 to +6 dB in 0.1 dB steps
};

/** Where the editor draws one fader's value text: its parameter, its reading and its rectangle's x and
    width (all texts sit at y 415, height 10). */
struct ValueTextSlot
{
    const char* parameterId;
    ValueTextKind kind;
    int x;
    int width;
};

/** The seven value texts in screen order, left to right. */
inline constexpr std::array<ValueTextSlot, 7> valueTextSlots{
    {{"deess", ValueTextKind::percent, 65, 50},
     {"comp", ValueTextKind::percent, 158, 50},
     {"top", ValueTextKind::topGain, 231, 70},
     {"pitchfollow", ValueTextKind::followMs, 345, 50},
     {"unison", ValueTextKind::percent, 438, 50},
     {"input", ValueTextKind::levelGain, 511, 70},
     {"main", ValueTextKind::levelGain, 604, 70}}};

/** The text shown for a raw parameter value: the reading in single precision, truncated toward zero. */
juce::String makeValueText(ValueTextKind kind, float value);
