#include "processor/BrindlemorrowAudioProcessor.h"

void BrindlemorrowAudioProcessor::checkForUpdate()
{
    // The request to the maker's update service is not made yet: no newer version is ever known.
    updateAvailable.exchange(false);
}
