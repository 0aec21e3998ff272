#include "CommandLine.h"
#include "ParameterIds.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <new>
#include <string_view>
#include <type_traits>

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

/** The length of the UTF-8 character at the start of the bytes, or 0 where they do not start one: each
    character in its shortest form, no surrogate halves, nothing above U+10FFFF. */
size_t characterLength(std::string_view bytes)
{
    const auto byte = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto lead = byte(0);
    if (lead < 0x80)
        return 1;
    // The bounds of the second byte, narrower after the leads that could start a longer form than
    // needed, a surrogate half or a character past the last.
    unsigned char low = 0x80, high = 0xbf;
    size_t length = 0;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : low;
        high = lead == 0xed ? 0x9f : high;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        low = lead == 0xf0 ? 0x90 : low;
        high = lead == 0xf4 ? 0x8f : high;
    }
    if (length == 0 || bytes.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
    return length;
}

/** An argument as a message shows it: each byte that is not part of a UTF-8 character as \xNN, so that
    the message is text. UTF-8 text is shown as it is. */
std::string shown(std::string_view argument)
{
    std::string result;
    for (size_t at = 0; at < argument.size();)
    {
        if (const auto length = characterLength(argument.substr(at)); length > 0)
        {
            result.append(argument.substr(at, length));
            at += length;
        }
        else
        {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\x%02X", static_cast<unsigned char>(argument[at++]));
            result += escape;
        }
    }
    return result;
}

/** The value is the next option, taken for a value because the option's own value was left out; CLI11
    takes the arguments an option needs whatever they look like. Numbers below 0 start with one dash. */
bool isAnOption(const std::string& value)
{
    return value.size() > 2 && value.compare(0, 2, "--") == 0;
}

std::string needsValue(const std::string& option)
{
    return "needs a value: " + shown(option) + " is an option";
}

template <typename Number> std::string numberText(Number number)
{
    if constexpr (std::is_floating_point_v<Number>)
        return juce::String(number).toStdString();
    else
        return std::to_string(number);
}

template <typename Number> std::string rangeText(Range<Number> range)
{
    const auto min = numberText(range.min), max = numberText(range.max);
    return range.minExcluded ? "above " + min + ", at most " + max : min + " to " + max;
}

/** Reads the whole text as a number within the range into `value`; returns why it is not one, or
    nothing. */
template <typename Number> std::string read(const std::string& text, Range<Number> range, Number& value)
{
    if (isAnOption(text))
        return needsValue(text);
    // from_chars reads decimal only, with no sign but '-', no spaces and no base prefix.
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    const bool outOfRange = error == std::errc::result_out_of_range;
    bool isNumber = (error == std::errc() || outOfRange) && end == text.data() + text.size();
    if constexpr (std::is_floating_point_v<Number>)
        isNumber = isNumber && !std::isnan(number);
    if (!isNumber)
        return inQuotes(shown(text)) +
               (std::is_integral_v<Number> ? " is not a whole number" : " is not a number");
    // The bounds are finite, so an infinity falls outside them.
    const bool belowMin = range.minExcluded ? !(number > range.min) : number < range.min;
    if (outOfRange || belowMin || number > range.max)
        return text + " is out of range: " + rangeText(range);
    value = number;
    return {};
}

template <typename Error> bool isA(const CLI::ParseError& error)
{
    return dynamic_cast<const Error*>(&error) != nullptr;
}

/** The options of a command and of its option groups. */
void addOptionsOf(const CLI::App& command, std::vector<const CLI::Option*>& options)
{
    for (const auto* option : command.get_options())
        options.push_back(option);
    for (const auto* group :
         command.get_subcommands([](const CLI::App* sub) { return sub->get_name().empty(); }))
        addOptionsOf(*group, options);
}

/** What a command says of an argument that it does not take. */
std::string notTaken(const CLI::App& command, const std::string& argument)
{
    if (argument.size() > 1 && argument.front() == '-')
        return command.get_name() + " does not take " + shown(argument);
    if (!command.get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); }).empty())
        return "unknown command " + inQuotes(shown(argument));
    return "unexpected argument " + inQuotes(shown(argument));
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

template <typename Number>
CLI::Option* addNumberOption(CLI::App& command, const std::string& name, Number& value, Range<Number> range,
                             const std::string& description)
{
    return command
        .add_option(
            name,
            [name, range, &value](const CLI::results_t& given)
            {
                // The option's one value: a second is refused before this.
                if (const auto problem = read(given.front(), range, value); !problem.empty())
                    throw CLI::ValidationError(name, problem);
                return true;
            },
            description)
        ->type_name(std::is_integral_v<Number> ? "INT" : "FLOAT")
        // Checks nothing, the reading above does: gives --help the range after the type.
        ->check(CLI::Validator(rangeText(range)));
}

template CLI::Option* addNumberOption(CLI::App&, const std::string&, double&, Range<double>,
                                      const std::string&);
template CLI::Option* addNumberOption(CLI::App&, const std::string&, int&, Range<int>, const std::string&);
template CLI::Option* addNumberOption(CLI::App&, const std::string&, juce::int64&, Range<juce::int64>,
                                      const std::string&);

CLI::Validator fileName()
{
    return CLI::Validator(
        [](std::string& value) -> std::string
        {
            if (value.empty())
                return "an empty name names no file";
            if (isAnOption(value))
                return needsValue(value);
            // Only a name with bytes that are no UTF-8 text is shown otherwise than it is.
            if (const auto escaped = shown(value); escaped != value)
                return "the name " + inQuotes(escaped) + " is not UTF-8 text";
            return {};
        },
        "");
}

CLI::Option* addFlag(CLI::App& command, const std::string& name, const std::string& description, bool* given)
{
    auto* flag =
        given != nullptr ? command.add_flag(name, *given, description) : command.add_flag(name, description);
    return flag->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

template <typename Number>
CLI::Option* addSettingsOption(CLI::App& command, const std::string& option, const std::string& form,
                               const std::string& description, const juce::StringArray& names,
                               const juce::String& what, Range<Number> values, std::vector<Setting>& settings)
{
    const auto kind = what.toStdString(), known = names.joinIntoString(", ").toStdString();
    // Reads one "<name>=<value>"; returns why it is not one, or nothing.
    const auto readSetting = [form, names, kind, known, values](const std::string& argument, Setting& setting)
    {
        if (isAnOption(argument))
            return needsValue(argument);
        const auto equals = argument.find('=');
        if (equals == std::string::npos)
            return inQuotes(shown(argument)) + " is not of the form " + form;
        const auto name = argument.substr(0, equals);
        if (!names.contains(text(name)))
            return "unknown " + kind + " " + inQuotes(shown(name)) + "; the " + kind + "s are " + known;
        Number value{};
        if (auto problem = read(argument.substr(equals + 1), values, value); !problem.empty())
            return name + " " + problem;
        setting = {text(name), static_cast<double>(value)};
        return std::string();
    };
    return command
        .add_option_function<std::vector<std::string>>(
            option,
            [option, readSetting, &settings](const std::vector<std::string>& arguments)
            {
                settings.clear();
                for (const auto& argument : arguments)
                {
                    Setting setting;
                    if (const auto problem = readSetting(argument, setting); !problem.empty())
                        throw CLI::ValidationError(option, problem);
                    for (const auto& earlier : settings)
                        if (earlier.name == setting.name)
                            throw CLI::ValidationError(option, setting.name.toStdString() + " given twice");
                    settings.push_back(setting);
                }
            },
            description + " (" + kind + "s: " + known + "; " + rangeText(values) + ")")
        ->type_name(form);
}

template CLI::Option* addSettingsOption(CLI::App&, const std::string&, const std::string&, const std::string&,
                                        const juce::StringArray&, const juce::String&, Range<double>,
                                        std::vector<Setting>&);
template CLI::Option* addSettingsOption(CLI::App&, const std::string&, const std::string&, const std::string&,
                                        const juce::StringArray&, const juce::String&, Range<int>,
                                        std::vector<Setting>&);

CLI::Option* addParameterOption(CLI::App& command, std::vector<Setting>& settings)
{
    return addSettingsOption(command, "--param", "<id>=<value>", "sets a parameter, any number of them",
                             toolsupport::parameterIds(), "parameter id", Range<double>{0.0, 1.0}, settings);
}

CommandLine::CommandLine(const char* toolName, const std::string& description)
    : app(description, toolName), tool(toolName)
{
    // On Windows CLI11 would take "/name" for an option, and so a path from the drive's root for an
    // unknown one. The commands, declared after this, take the setting over.
    app.allow_windows_style_options(false);
}

void CommandLine::conflict(CLI::Option* option, CLI::Option* other, const char* why)
{
    option->excludes(other);
    conflicts.push_back({option, other, why});
}

std::string CommandLine::message(const CLI::ParseError& error,
                                 const std::vector<std::string>& arguments) const
{
    // The tool itself and the command given, if any.
    std::vector<const CLI::App*> commands{&app};
    for (const auto* command : app.get_subcommands())
        commands.push_back(command);

    if (isA<CLI::ExtrasError>(error) || isA<CLI::RequiredError>(error))
    {
        // An argument that no command took says what is wrong, rather than what is then missing: CLI11
        // asks for a command after "--version".
        for (const auto* command : commands)
            if (const auto left = command->remaining(); !left.empty())
                return notTaken(*command, left.front());
        if (commands.size() == 1 && app.get_require_subcommand_min() > 0)
        {
            juce::StringArray names;
            for (const auto* command :
                 app.get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); }))
                names.add(command->get_name());
            return "a command is needed: " + names.joinIntoString(", ").toStdString();
        }
    }
    if (isA<CLI::ExcludesError>(error))
        for (const auto& c : conflicts)
            if (c.option->count() > 0 && c.other->count() > 0)
                return c.option->get_name() + " does not go with " + c.other->get_name() + ": " + c.why;
    if (isA<CLI::ArgumentMismatch>(error))
    {
        std::vector<const CLI::Option*> options;
        for (const auto* command : commands)
            addOptionsOf(*command, options);
        for (const auto* option : options)
            if (option->get_multi_option_policy() == CLI::MultiOptionPolicy::Throw &&
                option->count() > static_cast<size_t>(std::max(1, option->get_items_expected_max())))
                return option->get_name() + " given twice";
        // Otherwise the arguments ran out where an option needed its value: the last names the option.
        auto last = arguments.empty() ? std::string() : arguments.back();
        if (!last.empty() && last.back() == '=')
            last.pop_back();
        for (const auto* option : options)
            if (option->nonpositional() && option->check_name(last) && option->get_items_expected_min() > 0)
                return option->get_name() + " needs a value";
    }
    return error.what();
}

int CommandLine::run(const std::vector<std::string>& arguments, const std::function<int()>& work)
{
    try
    {
        try
        {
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
            throw UsageError(text(message(error, arguments)));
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
