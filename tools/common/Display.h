#pragma once

#include <juce_core/juce_core.h>

namespace toolsupport
{
/** Whether windows can be shown: on Linux, an X server answers at $DISPLAY (without one, putting a
    window on the desktop crashes inside JUCE); elsewhere always. Fails with the reason
    ("DISPLAY is not set", for one). */
juce::Result checkDisplay();
} // namespace toolsupport
