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
