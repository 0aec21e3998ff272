#pragma once

#include <juce_core/juce_core.h>

/** The maker's one host, fixed when the plug-in is built: its web site and its update service. */
class MakerSite
{
public:
    /** The web site's root page, "https://<host>/". */
    static juce::String rootPageAddress();

    /** The update query for a version text: "https://<host>/brindlemorrow_update.php?v=" + the text. */
    static juce::String updateQueryAddress(const juce::String& versionText);

private:
    friend struct MakerSiteTestAccess;

    /** Sends update queries to another scheme and host (a test's loopback server); empty restores the
        maker's. The plug-in itself never calls this. */
    static void setUpdateServiceOverride(const juce::String& schemeAndHost);
};
