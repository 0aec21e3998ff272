// Every processor made in the unit tests starts an update check. Before any test runs, the checks are
// aimed at a loopback port that is bound but never listens, so they are refused at once and nothing
// leaves the machine.

#include "support/LoopbackHttp.h"
#include "support/MakerSiteTestAccess.h"

#include <gtest/gtest.h>

namespace
{
class OfflineUpdateServiceEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        refusingSocket = std::make_unique<loopback::BoundSocket>();
        MakerSiteTestAccess::setUpdateServiceOverride(offlineUpdateService());
    }

    void TearDown() override { refusingSocket.reset(); }

    static inline std::unique_ptr<loopback::BoundSocket> refusingSocket;
};

[[maybe_unused]] auto* const environment =
    testing::AddGlobalTestEnvironment(new OfflineUpdateServiceEnvironment);
} // namespace

juce::String offlineUpdateService()
{
    return OfflineUpdateServiceEnvironment::refusingSocket->base();
}
