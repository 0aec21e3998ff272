// Renders what a user sees into PNG files, in the display language of the environment: the editor at
// its defaults (or at the values given), with "enable" off and with the drop-out warning, the About box
// and the update prompt.
// Usage: brindlemorrow_screenshot OUTPUT_DIR [--param <id>=<value>]...

#include "editor/BrindlemorrowAudioProcessorEditor.h"
#include "support/Clicks.h"
#include "support/EditorTestAccess.h"
#include "support/ProcessorTestAccess.h"

#include <iostream>

namespace
{
using EditorAccess = BrindlemorrowAudioProcessorEditorTestAccess;
using testsupport::answer;
using testsupport::click;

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
    const juce::StringArray arguments(argv + 1, argc - 1);
    juce::StringPairArray values;
    for (int i = 1; i + 1 < arguments.size() && arguments[i] == "--param"; i += 2)
        values.set(arguments[i + 1].upToFirstOccurrenceOf("=", false, false),
                   arguments[i + 1].fromFirstOccurrenceOf("=", false, false));
    if (arguments.isEmpty() || arguments.size() != 1 + 2 * values.size())
    {
        std::cerr << "usage: brindlemorrow_screenshot OUTPUT_DIR [--param <id>=<value>]...\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File directory = juce::File::getCurrentWorkingDirectory().getChildFile(arguments[0]);
    directory.createDirectory();

    BrindlemorrowAudioProcessor processor;
    for (const auto& id : values.getAllKeys())
    {
        auto* parameter = processor.apvts.getParameter(id);
        if (parameter == nullptr)
        {
            std::cerr << "unknown parameter: " << id << "\n";
            return 2;
        }
        parameter->setValueNotifyingHost(parameter->convertTo0to1(values[id].getFloatValue()));
    }
    // The update check's own answer would decide which window a click shows.
    BrindlemorrowAudioProcessorTestAccess::finishUpdateCheck(processor);
    processor.updateAvailable = false;
    std::unique_ptr<juce::AudioProcessorEditor> editorBase(processor.createEditor());
    auto& editor = dynamic_cast<BrindlemorrowAudioProcessorEditor&>(*editorBase);

    bool ok = writeSnapshot(editor, directory.getChildFile("editor-default.png"));
    auto* enable = processor.apvts.getParameter("enable");
    const float enableValue = enable->getValue();
    enable->setValueNotifyingHost(0.0f);
    ok = ok && writeSnapshot(editor, directory.getChildFile("editor-enable-off.png"));
    enable->setValueNotifyingHost(enableValue);

    // The editor takes the processor's flags only while it is showing.
    editor.setVisible(true);
    editor.addToDesktop(0);
    processor.cpuOverloaded = true;
    editor.timerCallback();
    ok = ok && writeSnapshot(editor, directory.getChildFile("editor-drop-out.png"));
    processor.cpuOverloaded = false;
    editor.timerCallback();

    click(EditorAccess::logoButton(editor));
    auto* about = EditorAccess::aboutWindow(editor);
    ok = ok && about != nullptr && writeSnapshot(*about, directory.getChildFile("about-box.png"));
    if (about != nullptr)
        answer(*about, 1);

    processor.updateAvailable = true;
    click(EditorAccess::logoButton(editor));
    auto* prompt = EditorAccess::updatePromptWindow(editor);
    ok = ok && prompt != nullptr && writeSnapshot(*prompt, directory.getChildFile("update-prompt.png"));
    if (prompt != nullptr)
        answer(*prompt, 2);
    if (auto* aboutAfterPrompt = EditorAccess::aboutWindow(editor))
        answer(*aboutAfterPrompt, 1);

    if (!ok)
        std::cerr << "could not write the screenshots to " << directory.getFullPathName() << "\n";
    return ok ? 0 : 1;
}
