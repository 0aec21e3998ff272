/*
 * Checks how the display language is derived from the locale environment variables and how a
 * language tag maps to an interface typeface. It also checks that creating the editor applies that
 * choice to the process-wide default look-and-feel. Most typeface cases inject their own
 * installed-font lists so results do not depend on the machine; the editor test uses the real
 * list. Locale variables are changed through a scoped helper that restores them when each test
 * ends.
 */
#include "editor/DisplayLanguage.h"
#include "editor/BrindlemorrowAudioProcessorEditor.h"
#include "support/LocaleEnvironment.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace
{
TEST(DisplayLanguage, LocaleNamesBecomeLanguageTags)
{
    // Encoding and @ modifiers are dropped and the underscore becomes a hyphen. C, POSIX and their
    // variants yield no language.
    const std::pair<const char*, const char*> cases[] = {
        {"ja_JP.UTF-8", "ja-JP"},
        {"zh_TW", "zh-TW"},
        {"en_US.UTF-8", "en-US"},
        {"de_DE@euro", "de-DE"},
        {"sr_RS.UTF-8@latin", "sr-RS"},
        {"ja", "ja"},
        {"C", ""},
        {"POSIX", ""},
        {"C.UTF-8", ""},
        {"", ""},
    };
    for (const auto& [locale, tag] : cases)
        EXPECT_EQ(languageTagFromLocaleName(locale), tag) << locale;
}

// Only lower-case zh and ja prefixes select a face. Anything else, including upper-case forms,
// gives an empty name.
TEST(DisplayLanguage, TypefaceRuleIsCaseSensitivePrefix)
{
    const std::pair<const char*, const char*> cases[] = {
        {"zh-TW", "Microsoft YaHei UI"},
        {"zh-CN", "Microsoft YaHei UI"},
        {"zh", "Microsoft YaHei UI"},
        {"ja", "Meiryo UI"},
        {"ja-JP", "Meiryo UI"},
        {"en-US", ""},
        {"ZH-CN", ""},
        {"Ja-JP", ""},
        {"", ""},
    };
    for (const auto& [tag, typeface] : cases)
        EXPECT_EQ(typefaceNameForLanguage(tag), typeface) << tag;
}

#if JUCE_LINUX || JUCE_BSD
TEST(DisplayLanguage, InterfaceTypefaceIsOneTheSystemHas)
{
    struct Case
    {
        const char* tag;
        juce::StringArray installed;
        const char* typeface;
    };
    const Case cases[] = {
        {"ja-JP", {"DejaVu Sans", "IPAexGothic", "Meiryo UI"}, "Meiryo UI"},
        {"zh-TW", {"DejaVu Sans", "Microsoft YaHei UI", "Noto Sans CJK TC"}, "Microsoft YaHei UI"},
        // Without the named face, the first installed one with the language's glyphs, in order of choice.
        {"ja-JP", {"DejaVu Sans", "IPAGothic", "IPAexGothic", "Noto Sans CJK JP"}, "Noto Sans CJK JP"},
        {"ja", {"DejaVu Sans", "IPAGothic", "IPAexGothic"}, "IPAexGothic"},
        {"ja-JP", {"DejaVu Sans", "TakaoGothic", "VL Gothic"}, "VL Gothic"},
        {"zh-CN",
         {"DejaVu Sans", "IPAexGothic", "WenQuanYi Zen Hei", "Noto Sans CJK TC"},
         "Noto Sans CJK TC"},
        {"zh", {"WenQuanYi Micro Hei", "WenQuanYi Zen Hei"}, "WenQuanYi Micro Hei"},
        // None: the framework's default stays. A Japanese face does not stand in for Chinese; family
        // names are matched exactly, as the framework matches them.
        {"ja-JP", {"DejaVu Sans", "Liberation Sans"}, ""},
        {"zh-CN", {"DejaVu Sans", "IPAexGothic"}, ""},
        {"ja-JP", {"DejaVu Sans", "meiryo ui", "ipaexgothic"}, ""},
        {"ja-JP", {}, ""},
        // The language tests stay case-sensitive prefixes.
        {"en-US", {"Meiryo UI", "IPAexGothic", "Microsoft YaHei UI"}, ""},
        {"ZH-CN", {"Microsoft YaHei UI", "Noto Sans CJK SC"}, ""},
        {"Ja-JP", {"Meiryo UI", "IPAexGothic"}, ""},
        {"", {"Meiryo UI"}, ""},
    };
    // The installed list is passed as a callback, so each case supplies its own fonts.
    for (const auto& c : cases)
        EXPECT_EQ(interfaceTypefaceForLanguage(c.tag, [&] { return c.installed; }), c.typeface)
            << c.tag << " with " << c.installed.joinIntoString(", ");

    int listings = 0;
    // The comma expression bumps the counter and returns an empty list, so any call at all would
    // show up in listings.
    interfaceTypefaceForLanguage("en-US", [&] { return ++listings, juce::StringArray{}; });
    EXPECT_EQ(listings, 0) << "other languages need no typeface list";
}

// Sets the three locale variables for one test and puts the caller's values back afterwards.
class LocaleEnvironment : public testing::Test
{
protected:
    static void setAll(const char* lcAll, const char* lcMessages, const char* lang)
    {
        ScopedLocaleEnvironment::setAll(lcAll, lcMessages, lang);
    }

    ScopedLocaleEnvironment environment;
};

// LC_ALL is checked first, then LC_MESSAGES, then LANG. A C locale or no variable at all gives an
// empty tag.
TEST_F(LocaleEnvironment, FirstSetVariableWins)
{
    setAll("ja_JP.UTF-8", "de_DE.UTF-8", "en_US.UTF-8");
    EXPECT_EQ(getUserDisplayLanguage(), "ja-JP");
    setAll(nullptr, "zh_TW.UTF-8", "en_US.UTF-8");
    EXPECT_EQ(getUserDisplayLanguage(), "zh-TW");
    setAll("", "", "en_US.UTF-8"); // empty counts as unset
    EXPECT_EQ(getUserDisplayLanguage(), "en-US");
    setAll(nullptr, nullptr, "C");
    EXPECT_EQ(getUserDisplayLanguage(), "");
    setAll(nullptr, nullptr, nullptr);
    EXPECT_EQ(getUserDisplayLanguage(), "");
}

TEST_F(LocaleEnvironment, LeavesTheProcessLocaleAlone)
{
    // Copied into a string because the text setlocale returns may be overwritten by later calls.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    setAll(nullptr, nullptr, "ja_JP.UTF-8");
    EXPECT_EQ(getUserDisplayLanguage(), "ja-JP");
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

// Whether the process-wide default sans-serif typeface name is `name`. The framework offers no getter,
// but setting a name drops a default typeface object only when the name changes.
bool defaultSansIs(const juce::String& name)
{
    auto& lookAndFeel = juce::Desktop::getInstance().getDefaultLookAndFeel();
    const juce::Font font(12.0f);
    const auto probe = juce::Typeface::createSystemTypefaceFor(font);
    lookAndFeel.setDefaultSansSerifTypeface(probe);
    lookAndFeel.setDefaultSansSerifTypefaceName(name);
    // If the current name already equals name, the probe survives and comes back here; any other
    // name drops it. For example, with Probe Sans set, asking about Probe Sans gives true.
    const bool unchanged = lookAndFeel.getTypefaceForFont(font) == probe;
    // Clears the probe so later lookups go by the name again.
    lookAndFeel.setDefaultSansSerifTypeface(nullptr);
    return unchanged;
}

TEST_F(LocaleEnvironment, EditorSetsTheInterfaceTypefaceForTheProcess)
{
    auto& lookAndFeel = juce::Desktop::getInstance().getDefaultLookAndFeel();
    const auto installed = [] { return juce::Font::findAllTypefaceNames(); };
    const std::pair<const char*, const char*> cases[] = {
        {"zh_TW.UTF-8", "zh-TW"}, {"zh_CN", "zh-CN"}, {"ja", "ja"},       {"ja_JP.UTF-8", "ja-JP"},
        {"en_US.UTF-8", "en-US"}, {"ZH_CN", "ZH-CN"}, {"Ja_JP", "Ja-JP"},
    };
    BrindlemorrowAudioProcessor processor;
    for (const auto& [locale, tag] : cases)
    {
        setAll(nullptr, nullptr, locale);
        // Reset before each editor, so a name left by the previous case cannot pass for this
        // case's choice.
        lookAndFeel.setDefaultSansSerifTypefaceName("Probe Sans");
        {
            // The editor lives only in this scope, so the check below runs after it is destroyed.
            BrindlemorrowAudioProcessorEditor editor(processor);
        }
        // The choice outlives the editor; without one, the name set before stays.
        const auto chosen = interfaceTypefaceForLanguage(tag, installed);
        EXPECT_TRUE(defaultSansIs(chosen.isNotEmpty() ? chosen : "Probe Sans")) << locale;
    }
    // Removes the probe name so it does not leak into later tests.
    lookAndFeel.setDefaultSansSerifTypefaceName({});
}
#endif
} // namespace
