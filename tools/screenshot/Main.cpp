// Renders what a user sees into PNG files, in the display language of the environment: the editor at
// its defaults (or at the values given), with "enable" off and with the drop-out warning, the About box
// and the update prompt.

#include "CommandLine.h"
#include "Display.h"
#include "OutputFile.h"
#include "editor/BrindlemorrowAudioProcessorEditor.h"
#include "support/Clicks.h"
#include "support/EditorTestAccess.h"
#include "support/ProcessorTestAccess.h"

#include <iostream>
#include <utility>
#include <vector>

namespace
{
using EditorAccess = BrindlemorrowAudioProcessorEditorTestAccess;
using commandline::RunError;
using testsupport::answer;
using testsupport::click;

constexpr const char* tool = "brindlemorrow_screenshot";

/** Writes the component's picture as a PNG file at the path, replacing what is there only once it is
    whole; fails with the reason. */
juce::Result writeSnapshot(juce::Component& component, const juce::File& file)
{
    const auto image = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    juce::MemoryOutputStream stream;
    if (!juce::PNGImageFormat().writeImageToStream(image, stream))
        return juce::Result::fail(file.getFullPathName() + ": the PNG data could not be made");
    try
    {
        const auto output = toolsupport::OutputFile::open(file.getFullPathName(), file.getFullPathName());
        output->complete(output->write(stream.getData(), stream.getDataSize()));
        return juce::Result::ok();
    }
    catch (const RunError& failure)
    {
        return juce::Result::fail(failure.what());
    }
}

/** Sets each reading, given on the parameter's 0..1 scale, by its ID. */
void setReadings(BrindlemorrowAudioProcessor& processor, const std::vector<commandline::Setting>& readings)
{
    for (const auto& [id, value] : readings)
    {
        auto* parameter = processor.apvts.getParameter(id);
        if (parameter == nullptr)
            throw RunError("the plug-in has no parameter " + id);
        parameter->setValueNotifyingHost(static_cast<float>(value));
    }
}

int run(const std::string& folder, const std::vector<commandline::Setting>& readings)
{
    const auto display = toolsupport::checkDisplay();
    if (display.failed())
        throw RunError("needs a display for the editor's windows: " + display.getErrorMessage());
    const auto directory = commandline::file(folder);
    if (directory.existsAsFile())
        throw RunError(commandline::text(folder) + ": is a file, not a folder");
    const auto created = directory.createDirectory();
    if (created.failed())
        throw RunError(commandline::text(folder) + ": cannot be created: " + created.getErrorMessage());

    juce::ScopedJuceInitialiser_GUI juce;
    BrindlemorrowAudioProcessor processor;
    setReadings(processor, readings);
    // The update check's own answer would decide which window a click shows.
    BrindlemorrowAudioProcessorTestAccess::finishUpdateCheck(processor);
    processor.updateAvailable = false;
    std::unique_ptr<juce::AudioProcessorEditor> editorBase(processor.createEditor());
    auto& editor = dynamic_cast<BrindlemorrowAudioProcessorEditor&>(*editorBase);

    // The first failure to write; every window is still opened and answered, so that all close again.
    auto result = juce::Result::ok();
    const auto snapshot = [&result](juce::Component* component, const juce::File& file)
    {
        if (result.wasOk())
            result = component != nullptr
                         ? writeSnapshot(*component, file)
                         : juce::Result::fail(file.getFileName() + ": its window did not open");
    };
    snapshot(&editor, directory.getChildFile("editor-default.png"));
    auto* enable = processor.apvts.getParameter("enable");
    const float enableValue = enable->getValue();
    enable->setValueNotifyingHost(0.0f);
    snapshot(&editor, directory.getChildFile("editor-enable-off.png"));
    enable->setValueNotifyingHost(enableValue);

    // The editor takes the processor's flags only while it is showing.
    editor.setVisible(true);
    editor.addToDesktop(0);
    processor.cpuOverloaded = true;
    editor.timerCallback();
    snapshot(&editor, directory.getChildFile("editor-drop-out.png"));
    processor.cpuOverloaded = false;
    editor.timerCallback();

    click(EditorAccess::logoButton(editor));
    auto* about = EditorAccess::aboutWindow(editor);
    snapshot(about, directory.getChildFile("about-box.png"));
    if (about != nullptr)
        answer(*about, 1);

    processor.updateAvailable = true;
    click(EditorAccess::logoButton(editor));
    auto* prompt = EditorAccess::updatePromptWindow(editor);
    snapshot(prompt, directory.getChildFile("update-prompt.png"));
    if (prompt != nullptr)
        answer(*prompt, 2);
    if (auto* aboutAfterPrompt = EditorAccess::aboutWindow(editor))
        answer(*aboutAfterPrompt, 1);

    if (result.failed())
        throw RunError(result.getErrorMessage());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    toolsupport::prepareProcess(tool);
    commandline::CommandLine line(tool, "Renders the editor (at its defaults or the values given, switched off, "
                                        "with the drop-out warning), the About box and the update prompt into "
                                        "PNG files, in the display language of the environment. Needs a display.");
    std::string folder;
    std::vector<commandline::Setting> readings;
    line.app.add_option("folder", folder, "where the pictures go; made if need be")
        ->required()
        ->check(commandline::fileName());
    commandline::addParameterOption(line.app, readings);
    return line.run(commandline::arguments(argc, argv), [&] { return run(folder, readings); });
}
