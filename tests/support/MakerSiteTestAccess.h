#pragma once

#include "update/MakerSite.h"

// Aims the update queries of every processor made afterwards at a test's server.
struct MakerSiteTestAccess
{
    static void setUpdateServiceOverride(const juce::String& schemeAndHost)
    {
        MakerSite::setUpdateServiceOverride(schemeAndHost);
    }
};

/** The refusing loopback address that unit tests' processors ask unless a test aims them elsewhere, so
    no test ever reaches for the maker's real host. */
juce::String offlineUpdateService();

/** Aims the update queries at a server for one scope, then back at the offline address. */
class ScopedUpdateService
{
public:
    explicit ScopedUpdateService(const juce::String& schemeAndHost)
    {
        MakerSiteTestAccess::setUpdateServiceOverride(schemeAndHost);
    }
    ~ScopedUpdateService() { MakerSiteTestAccess::setUpdateServiceOverride(offlineUpdateService()); }
    ScopedUpdateService(const ScopedUpdateService&) = delete;
    ScopedUpdateService& operator=(const ScopedUpdateService&) = delete;
};
