#pragma once

#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Clicks as a user makes them, each followed by the messages it queues (modal callbacks, new windows).
namespace testsupport
{
inline void click(juce::Button& button)
{
    button.triggerClick();
    pump();
}

/** Presses the window's button that answers `result`. */
inline void answer(juce::AlertWindow& window, int result)
{
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child);
            button != nullptr && button->getCommandID() == result)
            button->triggerClick();
    pump();
}
} // namespace testsupport
