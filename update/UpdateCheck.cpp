#include "processor/BrindlemorrowAudioProcessor.h"

#include "update/MakerSite.h"

void BrindlemorrowAudioProcessor::checkForUpdate()
{
    const juce::URL url(MakerSite::updateQueryAddress(JucePlugin_VersionString));

    int statusCode = 0;
    const auto options = juce::URL::InputStreamOptions(juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs(3000)
                             .withStatusCode(&statusCode)
                             .withNumRedirectsToFollow(5);

    // Only the status matters: the stream is dropped unread, whatever body the service sent.
    const auto stream = url.createInputStream(options);
    updateAvailable.exchange(stream != nullptr && statusCode == 202, std::memory_order_relaxed);
}
