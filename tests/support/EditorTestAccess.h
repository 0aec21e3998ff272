#pragma once

#include "editor/BrindlemorrowAudioProcessorEditor.h"

#include <array>

// Reaches the editor's private controls for tests; the editor names this struct as a friend.
struct BrindlemorrowAudioProcessorEditorTestAccess
{
    using E = BrindlemorrowAudioProcessorEditor;
    static bool showDropOutWarning(const E& e) { return e.showDropOutWarning; }
    static juce::ToggleButton& enableButton(E& e) { return e.enableButton; }
    static juce::ImageButton& notificationButton(E& e) { return e.notificationButton; }
    static juce::ImageButton& logoButton(E& e) { return e.logoButton; }
    static juce::Slider& deEssSlider(E& e) { return e.deEssSlider; }
    static juce::Slider& compSlider(E& e) { return e.compSlider; }
    static CustomLookAndFeel_DeEssSlider& deEssLookAndFeel(E& e) { return e.deEssSliderLookAndFeel; }
    static juce::AlertWindow* updatePromptWindow(E& e) { return e.updatePromptWindow.get(); }
    static juce::AlertWindow* aboutWindow(E& e) { return e.aboutWindow.get(); }
    /** Sends the addresses the editor would open in a browser to `open` instead. */
    static void interceptBrowser(E& e, std::function<void(const juce::URL&)> open)
    {
        e.openInBrowser = std::move(open);
    }

    /** The seven faders in declaration order with their parameter IDs. */
    static std::array<std::pair<juce::Slider*, const char*>, 7> faders(E& e)
    {
        return {{{&e.deEssSlider, "deess"},
                 {&e.compSlider, "comp"},
                 {&e.topSlider, "top"},
                 {&e.followSlider, "pitchfollow"},
                 {&e.inputSlider, "input"},
                 {&e.mainSlider, "main"},
                 {&e.unisonSlider, "unison"}}};
    }
};
