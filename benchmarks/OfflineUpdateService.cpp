// Every processor made in the benchmarks starts an update check. Before any benchmark runs, the checks
// are aimed at a loopback port that is bound but never listens, so they are refused at once and nothing
// leaves the machine.

#include "support/LoopbackHttp.h"
#include "support/MakerSiteTestAccess.h"

namespace
{
struct OfflineUpdateService
{
    OfflineUpdateService() { MakerSiteTestAccess::setUpdateServiceOverride(refusingSocket.base()); }
    loopback::BoundSocket refusingSocket;
};

const OfflineUpdateService offlineUpdateService;
} // namespace
