/*
 * Pins the exact About box and update prompt texts in English and Japanese, and the rule that
 * picks the language from a tag. Japanese literals are written as UTF-8 byte escapes and converted
 * with fromUTF8, so the comparisons do not depend on the source file's encoding.
 */
#include "editor/AboutTexts.h"

#include <gtest/gtest.h>

namespace
{
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// Both languages end with this same rights line and list the same distributors, so the tests share
// them.
const juce::String rights = "Copyright (C) 2026 VELKO-AUDIO. All rights reserved.";
const juce::String distributors = "Harrowgate Sound, Tindle Music Supply";
} // namespace

// Only a lower-case ja prefix selects Japanese. Both hyphen and underscore separators pass, while
// Ja, JA and the empty tag do not.
TEST(AboutTexts, JapaneseOnlyForTagsBeginningWithLowerCaseJa)
{
    const std::pair<const char*, bool> cases[] = {{"ja", true},     {"ja-JP", true},  {"ja_JP", true},
                                                  {"Ja-JP", false}, {"JA", false},    {"zh-CN", false},
                                                  {"en", false},    {"en-US", false}, {"", false}};
    for (const auto& [tag, japanese] : cases)
        EXPECT_EQ(usesJapaneseTexts(tag), japanese) << '"' << tag << '"';
}

TEST(AboutTexts, EnglishAboutBox)
{
    const auto texts = makeAboutTexts(false);
    EXPECT_EQ(texts.title, "About Brindlemorrow");
    // The UI Design line has two spaces after its colon, and this comparison keeps that exact
    // spacing.
    EXPECT_EQ(texts.message, "Version:1.0.0\n"
                             "\n"
                             "Sound design : VELKO-AUDIO\n"
                             "UI Design :  VELKO-AUDIO\n"
                             "Development : VELKO-AUDIO\n"
                             "Distribute : " +
                                 distributors + "\n" + "\n" + rights);
}

TEST(AboutTexts, JapaneseAboutBoxKeepsTheVersionAndRightsLinesInEnglish)
{
    const auto texts = makeAboutTexts(true);
    EXPECT_EQ(texts.title, utf8("Brindlemorrow\xe3\x81\xab\xe3\x81\xa4\xe3\x81\x84\xe3\x81\xa6")); // について
    // Only the credit labels are translated. The version line, the names and the rights line stay
    // as they are in English.
    EXPECT_EQ(texts.message,
              "Version:1.0.0\n"
              "\n" +
                  utf8("\xe3\x82\xb5\xe3\x82\xa6\xe3\x83\xb3\xe3\x83\x89\xe3\x83\x87\xe3\x82\xb6\xe3\x82\xa4"
                       "\xe3\x83\xb3 : VELKO-AUDIO\n" // サウンドデザイン
                       "UI\xe3\x83\x87\xe3\x82\xb6\xe3\x82\xa4\xe3\x83\xb3 : VELKO-AUDIO\n" // UIデザイン
                       "\xe9\x96\x8b\xe7\x99\xba : VELKO-AUDIO\n"                           // 開発
                       "\xe8\xb2\xa9\xe5\xa3\xb2 : ") +                                     // 販売
                  distributors +
                  "\n" + "\n" + rights);
}

TEST(AboutTexts, MessageShapeInBothLanguages)
{
    for (const bool japanese : {false, true})
    {
        const auto message = makeAboutTexts(japanese).message;
        // Seven newlines: one ending the version line, one blank line, four credit lines and the
        // blank line before the rights.
        EXPECT_EQ(message.retainCharacters("\n").length(), 7) << japanese;
        EXPECT_TRUE(message.startsWith("Version:1.0.0\n\n")) << japanese;
        EXPECT_TRUE(message.endsWith("\n\n" + rights)) << japanese;
        // Lines are separated by bare newlines in both languages.
        EXPECT_FALSE(message.containsChar('\r')) << japanese;
    }
}

TEST(AboutTexts, EnglishUpdatePrompt)
{
    const auto texts = makeUpdatePromptTexts(false);
    EXPECT_EQ(texts.title, "New Brindlemorrow is released");
    // The trailing space after the question mark is part of the expected text.
    EXPECT_EQ(texts.message, "Do you want to get the new version ? ");
    EXPECT_EQ(texts.firstButton, "Yes, open the webpage");
    EXPECT_EQ(texts.secondButton, "No, check later");
}

TEST(AboutTexts, JapaneseUpdatePrompt)
{
    const auto texts = makeUpdatePromptTexts(true);
    // 新しいバージョンの + Brindlemorrow + がリリースされています
    EXPECT_EQ(texts.title,
              utf8("\xe6\x96\xb0\xe3\x81\x97\xe3\x81\x84\xe3\x83\x90\xe3\x83\xbc\xe3\x82\xb8\xe3\x83\xa7"
                   "\xe3\x83\xb3\xe3\x81\xae"
                   "Brindlemorrow"
                   "\xe3\x81\x8c\xe3\x83\xaa\xe3\x83\xaa\xe3\x83\xbc\xe3\x82\xb9\xe3\x81\x95\xe3\x82\x8c"
                   "\xe3\x81\xa6\xe3\x81\x84\xe3\x81\xbe\xe3\x81\x99"));
    // Webサイトから新しいバージョンを入手しますか, a full-width question mark, an ASCII blank
    EXPECT_EQ(texts.message,
              utf8("Web\xe3\x82\xb5\xe3\x82\xa4\xe3\x83\x88\xe3\x81\x8b\xe3\x82\x89\xe6\x96\xb0\xe3\x81"
                   "\x97\xe3\x81\x84\xe3\x83\x90\xe3\x83\xbc\xe3\x82\xb8\xe3\x83\xa7\xe3\x83\xb3\xe3"
                   "\x82\x92\xe5\x85\xa5\xe6\x89\x8b\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x99\xe3\x81\x8b"
                   "\xef\xbc\x9f "));
    // Checks the last two code points on their own, so a failure points at the ending rather than
    // at the whole message.
    EXPECT_EQ(texts.message.getLastCharacter(), ' ');
    EXPECT_EQ(texts.message[texts.message.length() - 2], static_cast<juce::juce_wchar>(0xff1f));
    EXPECT_EQ(texts.firstButton, utf8("\xe3\x81\xaf\xe3\x81\x84"));              // はい
    EXPECT_EQ(texts.secondButton, utf8("\xe3\x81\x84\xe3\x81\x84\xe3\x81\x88")); // いいえ
}
