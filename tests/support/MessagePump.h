#pragma once

#include <juce_events/juce_events.h>

// JUCE's own loop step, as its Linux plug-in wrappers use it: the plug-in code is built without modal
// loops, so the tests dispatch the queued messages (clicks, modal callbacks, timers) themselves.
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace testsupport
{
/** Dispatches the message thread's queued messages for the given time. */
inline void pump(int milliseconds = 150)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}
} // namespace testsupport
