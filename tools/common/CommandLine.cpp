#include "CommandLine.h"
#include "ParameterIds.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <new>

#if JUCE_WINDOWS
#include <windows.h>
#include <shellapi.h>
#endif

namespace commandline
{
namespace
{
std::string inQuotes(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string rangeText(Range range)
{
    const auto min = juce::String(range.min).toStdString(), max = juce::String(range.max).toStdString();
    return range.minExcluded ? "above " + min + ", at most " + max : min + " to " + max;
}

template <typename Number> bool parseWhole(const std::string& s, Number& value, bool& outOfRange)
{
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    outOfRange = result.ec == std::errc::result_out_of_range;
    return (result.ec == std::errc() || outOfRange) && result.ptr == s.data() + s.size();
}

/** The value is the next option, taken for a value because the option's own value was left out; CLI11
    takes the arguments an option needs whatever they look like. Numbers below 0 start with one dash. */
bool isAnOption(const std::string& value)
{
    return value.size() > 2 && value.compare(0, 2, "--") == 0;
}

std::string needsValue(const std::string& option)
{
    return "needs a value: " + option + " is an option";
}
} // namespace

std::vector<std::string> arguments(int argc, char** argv)
{
#if JUCE_WINDOWS
    juce::ignoreUnused(argc, argv);
    int count = 0;
    std::vector<std::string> result;
    if (auto** wide = CommandLineToArgvW(GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            result.push_back(juce::String(wide[i]).toStdString());
        LocalFree(wide);
    }
    return result;
#else
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

juce::File file(const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(text(path));
}

CLI::Validator number(Range range)
{
    return CLI::Validator(
        [range](std::string& value) -> std::string
        {
            if (isAnOption(value))
                return needsValue(value);
            double number = 0.0;
            bool outOfRange = false;
            if (!parseWhole(value, number, outOfRange) || std::isnan(number))
                return inQuotes(value) + " is not a number";
            const bool belowMin = range.minExcluded ? !(number > range.min) : number < range.min;
            if (outOfRange || std::isinf(number) || belowMin || number > range.max)
                return value + " is out of range: " + rangeText(range);
            return {};
        },
        rangeText(range));
}

CLI::Validator wholeNumber(juce::int64 min, juce::int64 max)
{
    return CLI::Validator(
        [min, max](std::string& value) -> std::string
        {
            if (isAnOption(value))
                return needsValue(value);
            long long number = 0;
            bool outOfRange = false;
            if (!parseWhole(value, number, outOfRange))
                return inQuotes(value) + " is not a whole number";
            if (outOfRange || number < min || number > max)
                return value + " is out of range: " + std::to_string(min) + " to " + std::to_string(max);
            // CLI11 reads "010" as octal and "0x10" as hexadecimal.
            value = std::to_string(number);
            return {};
        },
        std::to_string(min) + " to " + std::to_string(max));
}

CLI::Validator fileName()
{
    return CLI::Validator(
        [](std::string& value) -> std::string
        {
            if (value.empty())
                return "an empty name names no file";
            return isAnOption(value) ? needsValue(value) : std::string();
        },
        "");
}

CLI::Option* addSettingsOption(CLI::App& command, const std::string& option, const std::string& form,
                               const std::string& description, const juce::StringArray& names,
                               const juce::String& what, const CLI::Validator& value,
                               std::vector<Setting>& settings)
{
    const auto check = [option, form, names, what, value](const std::string& argument, Setting* setting)
    {
        if (isAnOption(argument))
            return needsValue(argument);
        const auto equals = argument.find('=');
        if (equals == std::string::npos)
            return inQuotes(argument) + " is not of the form " + form;
        const auto name = argument.substr(0, equals);
        if (!names.contains(text(name)))
            return "unknown " + what.toStdString() + " " + inQuotes(name) + "; the " + what.toStdString() + "s are " +
                   names.joinIntoString(", ").toStdString();
        auto valueText = argument.substr(equals + 1);
        if (auto problem = CLI::Validator(value)(valueText); !problem.empty())
            return name + " " + problem;
        if (setting != nullptr)
            *setting = {text(name), text(valueText).getDoubleValue()};
        return std::string();
    };
    return command
        .add_option_function<std::vector<std::string>>(
            option,
            [option, check, &settings](const std::vector<std::string>& arguments)
            {
                settings.clear();
                for (const auto& argument : arguments)
                {
                    Setting setting;
                    check(argument, &setting);
                    for (const auto& earlier : settings)
                        if (earlier.name == setting.name)
                            throw CLI::ValidationError(option, setting.name.toStdString() + " given twice");
                    settings.push_back(setting);
                }
            },
            description + " (" + what.toStdString() + "s: " + names.joinIntoString(", ").toStdString() + "; " +
                value.get_description() + ")")
        ->type_name(form)
        ->check(CLI::Validator([check](std::string& argument) { return check(argument, nullptr); }, ""));
}

CLI::Option* addParameterOption(CLI::App& command, std::vector<Setting>& settings)
{
    return addSettingsOption(command, "--param", "<id>=<value>", "sets a parameter, any number of them",
                             toolsupport::parameterIds(), "parameter id", number({0.0, 1.0}), settings);
}

CommandLine::CommandLine(const char* toolName, const std::string& description)
    : app(description, toolName), tool(toolName)
{
}

void CommandLine::conflict(CLI::Option* option, CLI::Option* other, const char* why)
{
    option->excludes(other);
    conflicts.push_back({option->get_name(), other->get_name(), why});
}

std::string CommandLine::message(const CLI::ParseError& error) const
{
    const std::string what = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr)
    {
        // CLI11 lists all it did not expect, backwards: the first as given says what is wrong.
        const CLI::App* command = &app;
        for (const auto* parsed : app.get_subcommands())
            command = parsed;
        const auto left = command->remaining();
        if (left.empty())
            return what;
        const auto& first = left.front();
        return first.size() > 1 && first.front() == '-' ? command->get_name() + " does not take " + first
                                                        : "unexpected argument " + inQuotes(first);
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr)
        for (const auto& c : conflicts)
            if (what == c.option + " excludes " + c.other || what == c.other + " excludes " + c.option)
                return c.option + " does not go with " + c.other + ": " + c.why;
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr)
    {
        // "<option>: At Most 1 required but received 2", "<option>: 1 required <type> missing"
        const auto name = what.substr(0, what.find(": "));
        if (what.find("At Most 1 required") != std::string::npos)
            return name + " given twice";
        if (what.find(" missing") != std::string::npos)
            return name + " needs a value";
    }
    return what;
}

int CommandLine::run(const std::vector<std::string>& arguments, const std::function<int()>& work)
{
    try
    {
        try
        {
            // CLI11 says only that a command is required, also when the one given is not known.
            const auto commands = app.get_subcommands(std::function<bool(CLI::App*)>{});
            juce::StringArray names;
            for (const auto* command : commands)
                names.add(command->get_name());
            if (!commands.empty() && arguments.empty())
                throw UsageError("a command is needed: " + names.joinIntoString(", "));
            if (!commands.empty() && arguments.front().compare(0, 1, "-") != 0 &&
                !names.contains(text(arguments.front())))
                throw UsageError("unknown command \"" + text(arguments.front()) + "\"");

            std::vector<std::string> reversed(arguments.rbegin(), arguments.rend()); // as CLI11 takes them
            app.parse(reversed);
        }
        catch (const CLI::CallForHelp&)
        {
            std::cout << app.help();
            return 0;
        }
        catch (const CLI::CallForAllHelp&)
        {
            std::cout << app.help("", CLI::AppFormatMode::All);
            return 0;
        }
        catch (const CLI::ParseError& error)
        {
            throw UsageError(text(message(error)));
        }
        return work();
    }
    catch (const UsageError& error)
    {
        std::cerr << tool << ": " << error.what() << "\nrun " << tool << " --help for usage\n";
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
