/*
 * Checks, before any window is made, whether one can be shown: on Linux it needs a non-empty
 * DISPLAY, a loadable libX11 and an X server that accepts a connection there, and every other
 * platform passes.
 */
#include "Display.h"

#if JUCE_LINUX
#include <dlfcn.h>
#endif

#include <cstdlib>

namespace toolsupport
{
juce::Result checkDisplay()
{
#if JUCE_LINUX
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == 0)
        return juce::Result::fail("DISPLAY is not set");

    // JUCE loads libX11 at run time too; a process without it has no display either.
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return juce::Result::fail("libX11.so.6 is not installed");
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    const auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    const auto closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
    // Both symbols must resolve before the call, and a missing one counts the same as no server
    // answering.
    void* display = openDisplay != nullptr && closeDisplay != nullptr ? openDisplay(name) : nullptr;
    if (display == nullptr)
        return juce::Result::fail(juce::String("no X server answers at DISPLAY=") + name);
    closeDisplay(display);
    return juce::Result::ok();
#else
    return juce::Result::ok();
#endif
}
} // namespace toolsupport
