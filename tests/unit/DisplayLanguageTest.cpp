#include "editor/DisplayLanguage.h"
#include "editor/BrindlemorrowAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace
{
TEST(DisplayLanguage, LocaleNamesBecomeLanguageTags)
{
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
// Sets the three locale variables for one test and puts the caller's values back afterwards.
class LocaleEnvironment : public testing::Test
{
protected:
    static constexpr const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

    void SetUp() override
    {
        for (size_t i = 0; i < 3; ++i)
        {
            const char* value = std::getenv(names[i]);
            saved[i] = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        }
    }

    void TearDown() override
    {
        for (size_t i = 0; i < 3; ++i)
            set(names[i], saved[i] ? saved[i]->c_str() : nullptr);
    }

    static void set(const char* name, const char* value)
    {
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

    static void setAll(const char* lcAll, const char* lcMessages, const char* lang)
    {
        set("LC_ALL", lcAll);
        set("LC_MESSAGES", lcMessages);
        set("LANG", lang);
    }

    std::optional<std::string> saved[3];
};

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
    const bool unchanged = lookAndFeel.getTypefaceForFont(font) == probe;
    lookAndFeel.setDefaultSansSerifTypeface(nullptr);
    return unchanged;
}

TEST_F(LocaleEnvironment, EditorSetsTheInterfaceTypefaceForTheProcess)
{
    auto& lookAndFeel = juce::Desktop::getInstance().getDefaultLookAndFeel();
    const std::pair<const char*, const char*> cases[] = {
        {"zh_TW.UTF-8", "Microsoft YaHei UI"},
        {"zh_CN", "Microsoft YaHei UI"},
        {"ja", "Meiryo UI"},
        {"ja_JP.UTF-8", "Meiryo UI"},
        {"en_US.UTF-8", "Probe Sans"},
        {"ZH_CN", "Probe Sans"},
        {"Ja_JP", "Probe Sans"},
    };
    BrindlemorrowAudioProcessor processor;
    for (const auto& [locale, expected] : cases)
    {
        setAll(nullptr, nullptr, locale);
        lookAndFeel.setDefaultSansSerifTypefaceName("Probe Sans");
        {
            BrindlemorrowAudioProcessorEditor editor(processor);
        }
        // The choice outlives the editor.
        EXPECT_TRUE(defaultSansIs(expected)) << locale;
    }
    lookAndFeel.setDefaultSansSerifTypefaceName({});
}
#endif
} // namespace
