#pragma once

#include <juce_core/juce_core.h>

/** The About box's texts of one click. */
struct AboutTexts
{
    juce::String title;
    juce::String message;
};

/** The update prompt's texts of one click; the first button answers 1, the second 2. */
struct UpdatePromptTexts
{
    juce::String title;
    juce::String message;
    juce::String firstButton;
    juce::String secondButton;
};

/** Whether a display language gets the Japanese texts: its tag begins with "ja", case-sensitively. */
bool usesJapaneseTexts(const juce::String& languageTag);

/** The About box's title and message, in Japanese or in English. */
AboutTexts makeAboutTexts(bool japanese);

/** The update prompt's title, message and button texts, in Japanese or in English. */
UpdatePromptTexts makeUpdatePromptTexts(bool japanese);
