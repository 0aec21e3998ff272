#include "editor/DisplayLanguage.h"

#include <cstdlib>

juce::String languageTagFromLocaleName(const juce::String& localeName)
{
    // The codeset and modifier say nothing about the language.
    const auto name =
        localeName.upToFirstOccurrenceOf(".", false, false).upToFirstOccurrenceOf("@", false, false);

    if (name == "C" || name == "POSIX")
        return {};

    return name.replaceCharacter('_', '-');
}

juce::String getUserDisplayLanguage()
{
#if JUCE_LINUX || JUCE_BSD
    // JUCE's Linux answer is an English language name, and it sets the process's C locale while asking,
    // which inside a host would change the host's number formatting.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != 0)
            return languageTagFromLocaleName(juce::String::fromUTF8(value));
    }
    return {};
#else
    return juce::SystemStats::getDisplayLanguage();
#endif
}

juce::String typefaceNameForLanguage(const juce::String& languageTag)
{
    if (languageTag.startsWith("zh"))
        return "Microsoft YaHei UI";
    if (languageTag.startsWith("ja"))
        return "Meiryo UI";
    return {};
}

juce::String interfaceTypefaceForLanguage(const juce::String& languageTag,
                                          const std::function<juce::StringArray()>& listInstalledTypefaces)
{
    const auto named = typefaceNameForLanguage(languageTag);
#if JUCE_WINDOWS
    // Windows' font mapper stands in for a face it lacks, and its list may give a face under a localized
    // name: the name is set as it stands.
    juce::ignoreUnused(listInstalledTypefaces);
    return named;
#else
    // JUCE's Linux fonts have no fallback: a missing typeface draws no text at all.
    if (named.isEmpty())
        return {};

    const auto installed = listInstalledTypefaces();
    if (installed.contains(named))
        return named;

    const auto candidates =
        languageTag.startsWith("zh")
            ? juce::StringArray{"Noto Sans CJK SC", "Noto Sans CJK TC", "WenQuanYi Micro Hei",
                                "WenQuanYi Zen Hei"}
            : juce::StringArray{"Noto Sans CJK JP", "IPAexGothic", "IPAPGothic",   "IPAGothic",
                                "VL PGothic",       "VL Gothic",   "TakaoPGothic", "TakaoGothic"};
    for (const auto& candidate : candidates)
        if (installed.contains(candidate))
            return candidate;
    return {};
#endif
}
