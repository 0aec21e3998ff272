// What a user sees under different display languages, counted in pixels. The screenshot tool renders the
// editor and its two windows in a process of its own per language, as a host would show them: the
// framework keeps text layouts for the whole process keyed by typeface name, so one process cannot
// stand for several languages. The English render is the yardstick: every other language must draw its
// texts as fully, in a typeface the system has.

#include "BrindlemorrowPictures.h"
#include "editor/BrindlemorrowAudioProcessorEditor.h"
#include "editor/ValueText.h"
#include "support/ImageCompare.h"
#include "support/LocaleEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace
{
using imagecompare::countPixels;

const juce::String english{"en_US.UTF-8"};
const juce::String japanese{"ja_JP.UTF-8"};
const juce::String chinese{"zh_CN.UTF-8"};

// Debian's fonts-dejavu-core: with only these, the system has no CJK typeface at all.
const char* const dejaVuOnly = "/usr/share/fonts/truetype/dejavu";

/** The readings with the widest texts: "100 %", "-9.9dB", "80ms", "-5.9dB". */
const char* const widestReadings[] = {"deess=1",       "comp=1",      "unison=1",  "top=0.001",
                                      "pitchfollow=1", "input=0.001", "main=0.001"};

/** What the screenshot tool rendered under one display language. */
struct Screens
{
    juce::Image editor;  // at the widest readings
    juce::Image warning; // the same with the drop-out warning
    juce::Image aboutBox;
    juce::Image prompt;
};

Screens renderAsUser(const juce::String& locale, const char* fontDirectory)
{
    // Tests running side by side each need a directory of their own.
    const auto directory = juce::File::getSpecialLocation(juce::File::tempDirectory)
                               .getChildFile("brindlemorrow-screens-" + juce::Uuid().toString());
    juce::StringArray command{"env", "-u", "LC_MESSAGES", "-u", "LANG", "-u", "JUCE_FONT_PATH"};
    command.add("LC_ALL=" + locale);
    // The tool's processor asks the maker's host for updates: libcurl's proxy setting sends that request
    // to a closed loopback port, where it fails at once.
    command.add("https_proxy=http://127.0.0.1:9");
    // Given a font directory, the framework's font list reads that one alone.
    if (fontDirectory != nullptr)
        command.add(juce::String("JUCE_FONT_PATH=") + fontDirectory);
    command.add(BRINDLEMORROW_SCREENSHOT_PATH);
    command.add(directory.getFullPathName());
    for (const char* reading : widestReadings)
        command.addArray({"--param", reading});

    juce::ChildProcess tool;
    Screens screens;
    if (!tool.start(command))
    {
        ADD_FAILURE() << "cannot run " << BRINDLEMORROW_SCREENSHOT_PATH;
        return screens;
    }
    const auto output = tool.readAllProcessOutput();
    EXPECT_EQ(tool.getExitCode(), 0u) << output;

    auto load = [&](const char* name)
    { return juce::ImageFileFormat::loadFrom(directory.getChildFile(name)); };
    screens = {load("editor-default.png"), load("editor-drop-out.png"), load("about-box.png"),
               load("update-prompt.png")};
    directory.deleteRecursively();
    return screens;
}

/** Each language is rendered once for all tests. */
const Screens& screensFor(const juce::String& locale, const char* fontDirectory = nullptr)
{
    static std::map<juce::String, Screens> rendered;
    const auto key = locale + "|" + juce::String(fontDirectory != nullptr ? fontDirectory : "");
    auto found = rendered.find(key);
    if (found == rendered.end())
        found = rendered.emplace(key, renderAsUser(locale, fontDirectory)).first;
    return found->second;
}

/** A pixel of text: the value texts and the windows' texts are light on a dark ground. */
bool isText(juce::Colour c)
{
    return std::min({c.getRed(), c.getGreen(), c.getBlue()}) >= 160;
}

/** The band under a fader where its value text is drawn, below the artwork's slot labels, reaching 10
    pixels past the text's place on either side. */
juce::Rectangle<int> valueTextRow(const ValueTextSlot& slot)
{
    return {slot.x - 10, 410, slot.width + 20, 26};
}

juce::Rectangle<int> valueTextPlace(const ValueTextSlot& slot)
{
    return {slot.x, 415, slot.width, 10};
}

const juce::Rectangle<int> warningPlace{155, 80, 300, 100};

// The framework's alert windows lay their buttons out in the lowest 53 pixels; the title and the
// message lie above them, all inside the window's outline.
juce::Rectangle<int> messageArea(const juce::Image& window)
{
    return window.getBounds().reduced(3).withBottom(window.getHeight() - 56);
}

juce::Rectangle<int> buttonArea(const juce::Image& window)
{
    return window.getBounds().reduced(3).withTop(window.getHeight() - 53);
}

/** Where the ink of a text lies in an area, how tall it is, and how tall over its last few columns: an
    ellipsis leaves only dots there. */
struct Ink
{
    int left = 0;
    int right = -1;
    int height = 0;
    int lastColumnsHeight = 0;
};

Ink measureInk(const juce::Image& image, juce::Rectangle<int> area, bool (*isInk)(juce::Colour),
               int lastColumns)
{
    Ink ink{area.getRight(), area.getX() - 1, 0, 0};
    auto heightBetween = [&](int fromX, int toX)
    {
        int top = area.getBottom();
        int bottom = area.getY() - 1;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = fromX; x <= toX; ++x)
                if (isInk(image.getPixelAt(x, y)))
                {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    ink.left = std::min(ink.left, x);
                    ink.right = std::max(ink.right, x);
                }
        return std::max(0, bottom - top + 1);
    };
    ink.height = heightBetween(area.getX(), area.getRight() - 1);
    ink.lastColumnsHeight = heightBetween(ink.right - lastColumns + 1, ink.right);
    return ink;
}

Ink measureValueText(const juce::Image& editor, const ValueTextSlot& slot)
{
    return measureInk(editor, valueTextRow(slot), isText, 5);
}

Ink measureWarning(const juce::Image& editor)
{
    return measureInk(editor, warningPlace.expanded(15, 0), imagecompare::isRed, 12);
}

/** A text is whole in its place: inside it, right-aligned to its right end, and ending in letters rather
    than in the dots of an ellipsis. */
void expectWhole(const Ink& ink, juce::Rectangle<int> place)
{
    EXPECT_GE(ink.left, place.getX());
    EXPECT_LT(ink.right, place.getRight());
    EXPECT_GE(ink.right, place.getRight() - 5);
    EXPECT_GE(ink.lastColumnsHeight * 3, ink.height)
        << "its last columns are " << ink.lastColumnsHeight << " of " << ink.height << " pixels tall";
    EXPECT_GT(ink.height, 0);
}

/** Holds a language's render against the English one, text area by text area. */
void expectDrawnLikeEnglish(const Screens& screens, const Screens& yardstick)
{
    ASSERT_TRUE(screens.editor.isValid() && screens.warning.isValid());
    for (const auto& slot : valueTextSlots)
    {
        SCOPED_TRACE(slot.parameterId);
        const int englishPixels = countPixels(yardstick.editor, valueTextRow(slot), isText);
        const int pixels = countPixels(screens.editor, valueTextRow(slot), isText);
        EXPECT_GE(pixels, englishPixels / 2);
        EXPECT_LE(pixels, englishPixels * 2);

        const auto ink = measureValueText(screens.editor, slot);
        expectWhole(ink, valueTextPlace(slot));
        EXPECT_NEAR(ink.right, measureValueText(yardstick.editor, slot).right, 1);
    }

    const auto ink = measureWarning(screens.warning);
    expectWhole(ink, warningPlace);
    EXPECT_NEAR(ink.right, measureWarning(yardstick.warning).right, 1);

    for (const auto& [window, englishWindow] :
         {std::pair{&screens.aboutBox, &yardstick.aboutBox}, std::pair{&screens.prompt, &yardstick.prompt}})
    {
        ASSERT_TRUE(window->isValid()) << "the window was not shown";
        const int englishPixels = countPixels(*englishWindow, messageArea(*englishWindow), isText);
        const int pixels = countPixels(*window, messageArea(*window), isText);
        EXPECT_GE(pixels, englishPixels / 2);
        EXPECT_LE(pixels, englishPixels * 2);
        EXPECT_GT(countPixels(*window, buttonArea(*window), isText), 40) << "buttons without their texts";
    }
}

TEST(DrawnTexts, TheEnglishYardstickIsWhole)
{
    const auto& screens = screensFor(english);
    ASSERT_TRUE(screens.editor.isValid() && screens.aboutBox.isValid() && screens.prompt.isValid());
    const auto background = juce::ImageCache::getFromMemory(BrindlemorrowPictures::backgroundPng,
                                                            BrindlemorrowPictures::backgroundPngSize);

    for (const auto& slot : valueTextSlots)
    {
        SCOPED_TRACE(slot.parameterId);
        // The artwork has nothing light there, so every pixel counted is text.
        EXPECT_EQ(countPixels(background, valueTextRow(slot), isText), 0);
        expectWhole(measureValueText(screens.editor, slot), valueTextPlace(slot));
    }
    // "DROP OUT: Set a larger buffer size." right-aligned in 155, 80, 300, 100.
    expectWhole(measureWarning(screens.warning), warningPlace);

    EXPECT_GT(countPixels(screens.aboutBox, messageArea(screens.aboutBox), isText), 2000);
    EXPECT_GT(countPixels(screens.aboutBox, buttonArea(screens.aboutBox), isText), 40);
    EXPECT_GT(countPixels(screens.prompt, messageArea(screens.prompt), isText), 1000);
    EXPECT_GT(countPixels(screens.prompt, buttonArea(screens.prompt), isText), 200);
}

TEST(DrawnTexts, JapaneseAndChineseDrawEveryText)
{
    for (const auto& locale : {japanese, chinese})
    {
        SCOPED_TRACE(locale);
        expectDrawnLikeEnglish(screensFor(locale), screensFor(english));
    }
}

TEST(DrawnTexts, WithoutAnyCjkTypefaceTheDefaultOneDrawsTheTexts)
{
    ASSERT_TRUE(juce::File(dejaVuOnly).isDirectory());
    const auto& yardstick = screensFor(english);
    for (const auto& locale : {japanese, chinese})
    {
        SCOPED_TRACE(locale);
        const auto& screens = screensFor(locale, dejaVuOnly);
        expectDrawnLikeEnglish(screens, yardstick);
        // In the very typeface of the English render.
        EXPECT_TRUE(imagecompare::samePixels(screens.editor, yardstick.editor));
        EXPECT_TRUE(imagecompare::samePixels(screens.warning, yardstick.warning));
    }
}

// Two different kanji in the font that the editor chose for Japanese: a typeface without Japanese
// glyphs draws the same missing-glyph box for both.
TEST(DrawnTexts, JapaneseTextsUseATypefaceWithJapaneseGlyphs)
{
    ScopedLocaleEnvironment localeEnvironment;
    ScopedLocaleEnvironment::setDisplayLanguage(japanese.toRawUTF8());
    auto& lookAndFeel = juce::Desktop::getInstance().getDefaultLookAndFeel();
    lookAndFeel.setDefaultSansSerifTypefaceName({});
    {
        BrindlemorrowAudioProcessor processor;
        BrindlemorrowAudioProcessorEditor editor(processor);
    }

    auto draw = [](const char* text)
    {
        juce::Image image(juce::Image::RGB, 40, 40, true);
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        juce::GlyphArrangement glyphs; // laid out afresh, not taken from the framework's layout cache
        glyphs.addLineOfText(juce::Font(24.0f), juce::String::fromUTF8(text), 4.0f, 30.0f);
        glyphs.draw(g);
        return image;
    };
    const auto kai = draw(u8"開");
    EXPECT_GT(countPixels(kai, kai.getBounds(), isText), 20);
    EXPECT_FALSE(imagecompare::samePixels(kai, draw(u8"発")))
        << "no Japanese typeface is installed (tools/install-deps.sh installs fonts-ipaexfont-gothic)";
    lookAndFeel.setDefaultSansSerifTypefaceName({});
}
} // namespace
