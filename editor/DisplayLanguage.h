#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The user's first preferred interface language as a tag such as "ja-JP" or "en-US"; empty when unknown.
    On Linux it comes from the locale environment (LC_ALL, then LC_MESSAGES, then LANG) and changes no
    process state; elsewhere it is the operating system's own answer. */
juce::String getUserDisplayLanguage();

/** Turns a POSIX locale name ("ja_JP.UTF-8", "de_DE@euro") into a language tag ("ja-JP", "de-DE");
    "C", "POSIX" and an empty name give an empty tag. */
juce::String languageTagFromLocaleName(const juce::String& localeName);

/** The interface typeface that a display language asks for: "Microsoft YaHei UI" for a tag beginning
    with "zh", "Meiryo UI" for one beginning with "ja" (both case-sensitive), otherwise empty. */
juce::String typefaceNameForLanguage(const juce::String& languageTag);

/** The typeface to set as the default sans-serif one for a display language, or empty to keep the
    framework's default. On Windows it is the language's named typeface as it stands. Elsewhere it is the
    named typeface when `listInstalledTypefaces` names it, else the first installed typeface of a short
    list that has the language's glyphs (Japanese: Noto Sans CJK JP, IPAexGothic, IPAGothic and the like;
    Chinese: Noto Sans CJK SC or TC, WenQuanYi), else empty; the list is asked for only then. */
juce::String interfaceTypefaceForLanguage(const juce::String& languageTag,
                                          const std::function<juce::StringArray()>& listInstalledTypefaces);
