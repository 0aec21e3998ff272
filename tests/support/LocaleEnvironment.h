#pragma once

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

// The locale variables that the editor reads its display language from on Linux: a test sets them at
// will and this puts the caller's values back when it goes.
class ScopedLocaleEnvironment
{
public:
    ScopedLocaleEnvironment()
    {
        for (size_t i = 0; i < std::size(names); ++i)
            if (const char* value = std::getenv(names[i]))
                saved[i] = value;
    }

    ~ScopedLocaleEnvironment()
    {
        for (size_t i = 0; i < std::size(names); ++i)
            set(names[i], saved[i] ? saved[i]->c_str() : nullptr);
    }

    ScopedLocaleEnvironment(const ScopedLocaleEnvironment&) = delete;
    ScopedLocaleEnvironment& operator=(const ScopedLocaleEnvironment&) = delete;

    /** Sets one variable; a null value unsets it. */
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

    /** LC_ALL set to a locale name such as "ja_JP.UTF-8", the others unset; an empty name leaves none. */
    static void setDisplayLanguage(const char* localeName)
    {
        setAll(*localeName != 0 ? localeName : nullptr, nullptr, nullptr);
    }

private:
    static constexpr const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> saved[std::size(names)];
};
