#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The framework's look-and-feel as the editor's own buttons start from. */
struct CustomLookAndFeel : public juce::LookAndFeel_V4
{
};

/** The update notification: a red disc with a white exclamation mark, whatever the button's image or state.
 */
struct CustomLookAndFeel_NoticationBtn : public CustomLookAndFeel
{
    /** Draws the badge at the button's top-left corner; every argument but g is ignored. */
    void drawImageButton(juce::Graphics& g, juce::Image* image, int imageX, int imageY, int imageW,
                         int imageH, const juce::Colour& overlayColour, float imageOpacity,
                         juce::ImageButton& button) override;
};

/** The foot-switch toggle draws nothing: the background and the lamp picture show it. */
struct NoDefaultToggleLAF : public juce::LookAndFeel_V4
{
    /** Draws nothing in any state. */
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
};
