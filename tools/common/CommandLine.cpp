#include "CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <new>
#include <string>

namespace commandline
{
namespace
{
juce::String quoted(const juce::String& text)
{
    return "\"" + text + "\"";
}

juce::String rangeText(Range range)
{
    const auto min = juce::String(range.min), max = juce::String(range.max);
    return range.minExcluded ? "above " + min + ", at most " + max : min + " to " + max;
}

template <typename Number> bool parseWhole(const juce::String& text, Number& value, bool& outOfRange)
{
    const auto s = text.toStdString();
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    outOfRange = result.ec == std::errc::result_out_of_range;
    return (result.ec == std::errc() || outOfRange) && result.ptr == s.data() + s.size();
}
} // namespace

juce::String takeFirst(const juce::String& command, const juce::String& what, juce::StringArray& arguments)
{
    if (arguments.isEmpty() || arguments[0].startsWith("--"))
        throw UsageError(command + " needs " + what + " first");
    const auto first = arguments[0];
    arguments.remove(0);
    return first;
}

juce::StringArray parseOptions(const juce::String& command, const juce::StringArray& arguments,
                               const std::vector<Option>& options)
{
    juce::StringArray given;
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& name = arguments[i];
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const Option& candidate) { return name == candidate.name; });
        if (option == options.end())
            throw UsageError(name.startsWith("-") ? command + " does not take " + name
                                                  : "unexpected argument " + quoted(name));
        if (option->kind != Option::Kind::repeated && given.contains(name))
            throw UsageError(name + " given twice");
        given.addIfNotAlreadyThere(name);

        if (option->kind == Option::Kind::flag)
            continue;
        if (i + 1 >= arguments.size())
            throw UsageError(name + " needs a value");
        option->take(arguments[++i]);
    }
    return given;
}

Setting setting(const juce::String& option, const juce::String& text, const juce::String& form)
{
    if (!text.contains("="))
        throw UsageError(option + " " + quoted(text) + " is not of the form " + form);
    return {text.upToFirstOccurrenceOf("=", false, false), text.fromFirstOccurrenceOf("=", false, false)};
}

double number(const juce::String& what, const juce::String& text, Range range)
{
    double value = 0.0;
    bool outOfRange = false;
    if (!parseWhole(text, value, outOfRange) || std::isnan(value))
        throw UsageError(what + " " + quoted(text) + " is not a number");
    const bool belowMin = range.minExcluded ? !(value > range.min) : value < range.min;
    if (outOfRange || std::isinf(value) || belowMin || value > range.max)
        throw UsageError(what + " " + text + " is out of range: " + rangeText(range));
    return value;
}

juce::int64 wholeNumber(const juce::String& what, const juce::String& text, juce::int64 min, juce::int64 max)
{
    long long value = 0;
    bool outOfRange = false;
    if (!parseWhole(text, value, outOfRange))
        throw UsageError(what + " " + quoted(text) + " is not a whole number");
    if (outOfRange || value < min || value > max)
        throw UsageError(what + " " + text + " is out of range: " + juce::String(min) + " to " +
                         juce::String(max));
    return value;
}

int wholeNumber(const juce::String& what, const juce::String& text, int min, int max)
{
    return static_cast<int>(
        wholeNumber(what, text, static_cast<juce::int64>(min), static_cast<juce::int64>(max)));
}

int runReportingErrors(const char* tool, const char* usageHint, const std::function<int()>& work)
{
    try
    {
        return work();
    }
    catch (const UsageError& error)
    {
        std::cerr << tool << ": " << error.what() << "\n" << usageHint << "\n";
        return 2;
    }
    catch (const RunError& error)
    {
        std::cerr << tool << ": " << error.what() << "\n";
        return 1;
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << tool << ": out of memory\n";
        return 1;
    }
}
} // namespace commandline
