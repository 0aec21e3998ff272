/*
 * Builds the About box and update-prompt texts, in Japanese or in English, from fixed strings. The
 * About message is a version line, four credit lines and a rights line, and the product name is
 * spliced into the titles.
 */
#include "editor/AboutTexts.h"

namespace
{
const char* const productName = "Brindlemorrow";

// The credits read the same in both languages; only their labels are translated.
const char* const soundDesigner = "VELKO-AUDIO";
const char* const uiDesigner = "VELKO-AUDIO";
const char* const maker = "VELKO-AUDIO";
const char* const distributors = "Harrowgate Sound, Tindle Music Supply";
const char* const rightsLine = "Copyright (C) 2026 VELKO-AUDIO. All rights reserved.";

juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}
} // namespace

bool usesJapaneseTexts(const juce::String& languageTag)
{
    // The prefix test is case-sensitive: "ja-JP" and "ja" qualify, while "JA" and "en" do not.
    return languageTag.startsWith("ja");
}

AboutTexts makeAboutTexts(bool japanese)
{
    AboutTexts texts;
    // The English branch builds a juce::String first, because "About " plus a raw char pointer
    // would not compile.
    texts.title = japanese ? productName + utf8(u8"について") : "About " + juce::String(productName);

    auto& m = texts.message;
    m << "Version:" << JucePlugin_VersionString << "\n";
    m << "\n";
    if (japanese)
    {
        m << utf8(u8"サウンドデザイン : ") << soundDesigner << "\n";
        m << utf8(u8"UIデザイン : ") << uiDesigner << "\n";
        m << utf8(u8"開発 : ") << maker << "\n";
        m << utf8(u8"販売 : ") << distributors << "\n";
    }
    else
    {
        m << "Sound design : " << soundDesigner << "\n";
        m << "UI Design :  " << uiDesigner << "\n";
        m << "Development : " << maker << "\n";
        m << "Distribute : " << distributors << "\n";
    }
    m << "\n";
    m << rightsLine;
    return texts;
}

UpdatePromptTexts makeUpdatePromptTexts(bool japanese)
{
    if (japanese)
        return {utf8(u8"新しいバージョンの") + productName + utf8(u8"がリリースされています"),
                utf8(u8"Webサイトから新しいバージョンを入手しますか？ "), utf8(u8"はい"), utf8(u8"いいえ")};

    // The buttons in order: the first answers 1 and leads to the browser in the editor; the second
    // answers 2.
    return {"New " + juce::String(productName) + " is released", "Do you want to get the new version ? ",
            "Yes, open the webpage", "No, check later"};
}
