// Renders the editor at its defaults and with "enable" off into two PNG files, as the README shows it.
// Usage: brindlemorrow_screenshot OUTPUT_DIR

#include "editor/BrindlemorrowAudioProcessorEditor.h"

#include <iostream>

namespace
{
bool writeSnapshot(juce::Component& component, const juce::File& file)
{
    const auto image = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream(image, stream);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: brindlemorrow_screenshot OUTPUT_DIR\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File directory = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    directory.createDirectory();

    BrindlemorrowAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());

    bool ok = writeSnapshot(*editor, directory.getChildFile("editor-default.png"));
    auto* enable = processor.apvts.getParameter("enable");
    enable->setValueNotifyingHost(0.0f);
    ok = ok && writeSnapshot(*editor, directory.getChildFile("editor-enable-off.png"));

    if (!ok)
        std::cerr << "could not write the screenshots to " << directory.getFullPathName() << "\n";
    return ok ? 0 : 1;
}
