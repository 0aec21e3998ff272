// Prepares the X server for tests that show components in real windows (this runs before main).
//
// On a bare X server (Xvfb in CI) no window manager has created the window-manager atoms that JUCE
// looks up without creating them; JUCE then sets window properties with atom 0 and the server answers
// BadAtom. Outside a standalone application JUCE installs no X error handler, so Xlib's default one
// ends the process on that or any other harmless error (a plug-in window's embedding races with its
// host's window, for one). A real host installs its own handler; the tests do the same with one that
// ignores errors, and create the atoms before JUCE opens its display.

#include <dlfcn.h>

#include <cstdlib>
#include <initializer_list>

namespace
{
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if (std::getenv("DISPLAY") == nullptr)
            return;

        void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return;

        using OpenDisplay = void* (*)(const char*);
        using InternAtom = unsigned long (*)(void*, const char*, int);
        using ErrorHandler = int (*)(void*, void*);
        using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
        auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
        auto setErrorHandler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"));
        if (openDisplay == nullptr || internAtom == nullptr || setErrorHandler == nullptr)
            return;

        setErrorHandler([](void*, void*) { return 0; });

        // Kept open for the whole run: a server with no clients left resets and forgets its atoms.
        display = openDisplay(nullptr);
        if (display == nullptr)
            return;

        for (const char* name :
             {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
              "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
              "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
              "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_ALLOWED_ACTIONS", "_MOTIF_WM_HINTS",
              "KWM_WIN_DECORATION", "_WIN_HINTS"})
            internAtom(display, name, 0);
    }

    void* display = nullptr;
};

const WindowManagerAtoms windowManagerAtoms;
} // namespace
