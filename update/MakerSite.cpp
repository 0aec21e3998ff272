/*
 * Builds the maker's web addresses from the host fixed at build time. Only the update query can be
 * redirected, by a scheme and host kept in a static string under a mutex; empty keeps the built-in
 * host.
 */
#include "update/MakerSite.h"

#include <mutex>

namespace
{
// The host macro must be a string literal, joined to the scheme at compile time.
constexpr const char* secureSite = "https://" BRINDLEMORROW_MAKER_HOST;

// Guarded because a test may aim the queries elsewhere while an earlier processor's check still runs.
std::mutex overrideMutex;

juce::String& updateServiceOverride()
{
    static juce::String schemeAndHost;
    return schemeAndHost;
}
} // namespace

juce::String MakerSite::rootPageAddress()
{
    return juce::String(secureSite) + "/";
}

juce::String MakerSite::updateQueryAddress(const juce::String& versionText)
{
    juce::String schemeAndHost(secureSite);
    {
        const std::lock_guard<std::mutex> lock(overrideMutex);
        if (updateServiceOverride().isNotEmpty())
            schemeAndHost = updateServiceOverride();
    }
    return schemeAndHost + "/brindlemorrow_update.php?v=" + versionText;
}

void MakerSite::setUpdateServiceOverride(const juce::String& schemeAndHost)
{
    const std::lock_guard<std::mutex> lock(overrideMutex);
    updateServiceOverride() = schemeAndHost;
}
