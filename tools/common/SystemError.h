#pragma once

// The system's own words for a Windows error code: the C++ library's table lacks many of them ("Unknown
// error code" for a DLL of the wrong kind), the system's message table has them all.

#include <juce_core/juce_core.h>

#include <iterator>

#if JUCE_WINDOWS
#include <windows.h>

namespace toolsupport
{
inline juce::String systemErrorText(DWORD code)
{
    wchar_t text[512] = {};
    const auto length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                       text, static_cast<DWORD>(std::size(text)), nullptr);
    return length > 0 ? juce::String(text).trimEnd() : "error " + juce::String(static_cast<juce::int64>(code));
}
} // namespace toolsupport
#endif
