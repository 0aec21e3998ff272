/*
 * Drives the update service's PHP script through PHP's built-in server on a loopback port, started
 * with a configured latest release. It checks the status code for many query strings, with 202 for
 * an older caller, 204 for current or newer, 400 for a missing or malformed query and 500 for a
 * configured release that is not a version. It also checks that every answer carries
 * Cache-Control: no-store. It then checks the plugin's updateAvailable flag after a check made
 * while a ScopedUpdateService points the plugin at that server.
 */
#include "support/LoopbackHttp.h"
#include "support/MakerSiteTestAccess.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

using Access = BrindlemorrowAudioProcessorTestAccess;

namespace
{
juce::File serviceDirectory()
{
    return juce::File(BRINDLEMORROW_SERVICE_DIR);
}
} // namespace

TEST(UpdateService, ComparesVersionsNumericallyAndRejectsAnythingElse)
{
    // A latest release whose parts have two digits catches comparison as text.
    loopback::PhpService service(serviceDirectory(), "1.10.2");
    // A port of 0 means the server never came up; stopping here avoids reporting every case below
    // as a wrong status.
    ASSERT_NE(service.port(), 0) << "PHP's built-in server did not start";

    struct Case
    {
        const char* query;
        int status;
    };
    // 1.2.30 sorts after 1.10.2 as text but is older by number. 01.010.002 equals 1.10.2 despite
    // its leading zeros. The 24-digit parts exceed any 64-bit integer, so the comparison must hold
    // for parts of any length.
    const Case cases[] = {
        // older
        {"v=1.9.9", 202},
        {"v=1.10.1", 202},
        {"v=0.99.99", 202},
        {"v=1.2.30", 202},
        {"v=0.999999999999999999999999.0", 202},
        // current or newer
        {"v=1.10.2", 204},
        {"v=01.010.002", 204},
        {"v=1.10.10", 204},
        {"v=1.11.0", 204},
        {"v=2.0.0", 204},
        {"v=99999999999999999999999.0.0", 204},
        // other parameters change nothing
        {"v=1.0.0&latest=0.0.1", 202},
        // missing or malformed
        {"", 400},
        {"x=1.0.0", 400},
        {"v=", 400},
        {"v=1.10", 400},
        {"v=1.10.2.0", 400},
        {"v=a.b.c", 400},
        {"v=-1.0.0", 400},
        {"v=1.0.%2B1", 400},
        {"v=%201.0.0", 400},
        {"v=1.0.0%20", 400},
        {"v=1.0.0%0A", 400},
        {"v=1.0.0%00", 400},
        {"v=%EF%BC%91.0.0", 400}, // a full-width digit
        {"v[]=1.0.0", 400},
        {"v[a]=1.0.0", 400},
    };
    for (const auto& c : cases)
    {
        // The first element is the status code and the second the response head as text, searched
        // below for a header.
        const auto [status, head] =
            loopback::get(service.port(), std::string("/brindlemorrow_update.php?") + c.query);
        EXPECT_EQ(status, c.status) << c.query;
        // Holds for the 400 answers too, not only for 202 and 204.
        EXPECT_NE(head.find("Cache-Control: no-store"), std::string::npos) << c.query;
    }
}

TEST(UpdateService, AConfiguredReleaseThatIsNotAVersionIsAServerError)
{
    loopback::PhpService service(serviceDirectory(), "latest");
    ASSERT_NE(service.port(), 0) << "PHP's built-in server did not start";

    // The request itself is well formed; only the unparsable configured release turns it into a
    // 500.
    EXPECT_EQ(loopback::get(service.port(), "/brindlemorrow_update.php?v=1.0.0").first, 500);
}

TEST(UpdateService, ThePluginSeesANewerReleaseOnlyWhenOneIsConfigured)
{
    struct Case
    {
        const char* latestRelease;
        bool updateAvailable;
    };
    // With these expectations, only 1.0.1 and 2.0.0 set the flag. The plugin's own version must
    // therefore be at least 1.0.0 and below 1.0.1 for the test to pass.
    for (const auto c :
         {Case{"1.0.1", true}, Case{"2.0.0", true}, Case{"1.0.0", false}, Case{"0.9.0", false}})
    {
        // The latest release is fixed when the server starts, so each case gets its own server.
        loopback::PhpService service(serviceDirectory(), c.latestRelease);
        ASSERT_NE(service.port(), 0) << "PHP's built-in server did not start";
        const ScopedUpdateService aim(service.base());

        BrindlemorrowAudioProcessor p;
        Access::finishUpdateCheck(p);
        EXPECT_EQ(p.updateAvailable.load(), c.updateAvailable) << "latest release " << c.latestRelease;
    }
}
