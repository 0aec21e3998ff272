#pragma once

#include "lookandfeel/CustomLookAndFeel.h"
#include "lookandfeel/SliderLookAndFeels.h"
#include "processor/BrindlemorrowAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The plug-in's fixed-size picture editor: seven image faders, the foot-switch, the value texts, the lit
    meter caps, the overrun warning and the update notification. */
class BrindlemorrowAudioProcessorEditor : public juce::AudioProcessorEditor,
                                          public juce::Timer,
                                          public juce::Button::Listener
{
public:
    explicit BrindlemorrowAudioProcessorEditor(BrindlemorrowAudioProcessor& processorToEdit);
    ~BrindlemorrowAudioProcessorEditor() override;

    /** Draws the background, the lamp, the value texts and the overrun warning. */
    void paint(juce::Graphics& g) override;
    /** Puts every control at its fixed place on the artwork. */
    void resized() override;
    /** Copies the processor's meters and flags into the editor and repaints it, while it is showing. */
    void timerCallback() override;
    /** Clicks of the editor's buttons. */
    void buttonClicked(juce::Button* button) override;

private:
    friend struct BrindlemorrowAudioProcessorEditorTestAccess;
    struct UpdatePromptCallback;
    struct AboutDismissCallback;

    /** Builds the texts of one click and shows the update prompt while an update is known, else the About
        box. */
    void showAboutBox();
    /** Replaces the About box with a new one showing these texts and makes it modal. */
    void showAboutWindow(const juce::String& aboutTitle, const juce::String& aboutMessage);
    /** Hides the update prompt, then opens the web site (result 1) or shows the click's About box. */
    void onUpdatePromptResult(int result, const juce::String& aboutTitle, const juce::String& aboutMessage);
    /** Hides the About box. */
    void onAboutDismissed(int result);

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void setUpFader(juce::Slider& slider, std::unique_ptr<SliderAttachment>& attachment,
                    const juce::String& parameterId, juce::LookAndFeel& faderLookAndFeel);

    bool showDropOutWarning = false;
    BrindlemorrowAudioProcessor& audioProcessor;

    NoDefaultToggleLAF enableButtonLookAndFeel;
    CustomLookAndFeel_DeEssSlider deEssSliderLookAndFeel;
    CustomLookAndFeel_CompSlider compSliderLookAndFeel;
    CustomLookAndFeel_TopSlider topSliderLookAndFeel;
    CustomLookAndFeel_FollowSlider followSliderLookAndFeel;
    CustomLookAndFeel_InputSlider inputSliderLookAndFeel;
    CustomLookAndFeel_MainSlider mainSliderLookAndFeel;
    CustomLookAndFeel_UnisonSlider unisonSliderLookAndFeel;
    CustomLookAndFeel_NoticationBtn notificationButtonLookAndFeel;

    juce::ToggleButton enableButton{"Enable"};
    std::unique_ptr<ButtonAttachment> enableAttachment;

    juce::Slider deEssSlider;
    std::unique_ptr<SliderAttachment> deEssAttachment;
    juce::Slider compSlider;
    std::unique_ptr<SliderAttachment> compAttachment;
    juce::Slider topSlider;
    std::unique_ptr<SliderAttachment> topAttachment;
    juce::Slider followSlider;
    std::unique_ptr<SliderAttachment> followAttachment;
    juce::Slider inputSlider;
    std::unique_ptr<SliderAttachment> inputAttachment;
    juce::Slider mainSlider;
    std::unique_ptr<SliderAttachment> mainAttachment;
    juce::Slider unisonSlider;
    std::unique_ptr<SliderAttachment> unisonAttachment;

    juce::ImageButton notificationButton;
    std::unique_ptr<juce::AlertWindow> updatePromptWindow;
    std::unique_ptr<juce::AlertWindow> aboutWindow;
    juce::ImageButton logoButton;

    // Hands an address to the user's browser; tests replace it to see what would be opened.
    std::function<void(const juce::URL&)> openInBrowser = [](const juce::URL& url)
    { url.launchInDefaultBrowser(); };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BrindlemorrowAudioProcessorEditor)
};
