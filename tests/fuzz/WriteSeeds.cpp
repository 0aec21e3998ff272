// Writes the saved-state fuzzer's seeds into a directory: brindlemorrow_fuzz_seeds <directory>.

#include "fuzz/StateBlocks.h"
#include "support/LoopbackHttp.h"
#include "support/MakerSiteTestAccess.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: brindlemorrow_fuzz_seeds <directory>\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    // The processors made for the seeds ask a loopback port that refuses them at once.
    const loopback::BoundSocket refusingPort;
    MakerSiteTestAccess::setUpdateServiceOverride(refusingPort.base());

    const juce::File directory = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    directory.createDirectory();
    int index = 0;
    for (const auto& [name, block] : stateblocks::seeds())
    {
        const auto file = directory.getChildFile(juce::String(index++).paddedLeft('0', 2) + "-" + name);
        if (!file.replaceWithData(block.getData(), block.getSize()))
        {
            std::cerr << "could not write " << file.getFullPathName() << "\n";
            return 1;
        }
    }
    std::cout << "wrote " << index << " seeds to " << directory.getFullPathName() << "\n";
    return 0;
}
