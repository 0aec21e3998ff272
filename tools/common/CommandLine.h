#pragma once

// The command-line tools' argument handling, on CLI11: each command declares its options with their
// checks, from which --help is made too; every value is checked whole and against its range, so that a
// typo stops the tool with one line that names the option instead of running with a guess.

#include <juce_core/juce_core.h>

#include <CLI/CLI.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace commandline
{
/** A command line that cannot be carried out as written; the message names the argument and why.
    The tools end with exit code 2. */
class UsageError : public std::runtime_error
{
public:
    explicit UsageError(const juce::String& message) : std::runtime_error(message.toStdString()) {}
};

/** What fails while a sound command line is carried out: a file that cannot be read or written, a
    plug-in that does not load. The tools end with exit code 1. */
class RunError : public std::runtime_error
{
public:
    explicit RunError(const juce::String& message) : std::runtime_error(message.toStdString()) {}
};

/** The program's arguments after its name: on Windows the UTF-8 text of the wide-character command
    line, which the narrow one would cut down to the system's code page; elsewhere the bytes as given,
    which the checks of names hold to UTF-8 (see fileName). */
std::vector<std::string> arguments(int argc, char** argv);

/** An argument's UTF-8 text as a JUCE string. */
inline juce::String text(const std::string& utf8)
{
    return juce::String::fromUTF8(utf8.data(), static_cast<int>(utf8.size()));
}

/** A path given on the command line, relative to the working folder. */
juce::File file(const std::string& path);

/** The numbers that an option takes, from min to max; the lower bound may be excluded (for "above 0").
    A whole type takes whole numbers only. */
template <typename Number> struct Range
{
    Number min, max;
    bool minExcluded = false;
};

/** Declares an option whose value is a number within the range: the whole text of a finite number in
    decimal ("010" is ten; "0x10", "nan", "inf", and for a whole number "1.5" and "1e3" are refused).
    The text is read once, into `value`, when the command line is parsed; --help shows the range.
    For double, int and juce::int64. */
template <typename Number>
CLI::Option* addNumberOption(CLI::App& command, const std::string& name, Number& value, Range<Number> range,
                             const std::string& description);

/** A value that names a file: not empty, not the next option taken for a value, and UTF-8 text (a name
    in another encoding would reach the file system as other characters). */
CLI::Validator fileName();

/** Declares a flag that, like the options with a value, may be given once; its count() says whether it
    was, and so does `given` where one is named. */
CLI::Option* addFlag(CLI::App& command, const std::string& name, const std::string& description,
                     bool* given = nullptr);

/** A value given for a name in one argument, "<name>=<value>". */
struct Setting
{
    juce::String name;
    double value;
};

/** Declares an option, given any number of times, whose values are "<name>=<value>": each name one of
    `names` (what they are: "parameter") and at most once, each value a number within `values`, read
    as addNumberOption reads one, once, into `settings`. For double and int. */
template <typename Number>
CLI::Option* addSettingsOption(CLI::App& command, const std::string& option, const std::string& form,
                               const std::string& description, const juce::StringArray& names,
                               const juce::String& what, Range<Number> values,
                               std::vector<Setting>& settings);

/** The tools' --param option: a parameter's ID (toolsupport::parameterIds) and a value from 0 to 1. */
CLI::Option* addParameterOption(CLI::App& command, std::vector<Setting>& settings);

/** A tool's command line: CLI11's declarations, and what it reports when they do not hold. Options are
    named "--name" on every system: an argument that starts with '/' is a value, a path on Windows too. */
class CommandLine
{
public:
    CommandLine(const char* toolName, const std::string& description);

    CLI::App app;

    /** Declares that two options do not go together, and why, which the refusal then gives. */
    void conflict(CLI::Option* option, CLI::Option* other, const char* why);

    /** Parses the arguments and runs the work; turns what goes wrong into one line on the standard
        error, "<tool>: <what went wrong>", and the exit code: 2 for the command line (a declaration
        that does not hold, or a UsageError), followed by a hint to --help; 1 for a RunError or when
        memory runs out. --help prints the help of the command it follows and exits with 0. Otherwise
        returns the work's own exit code. */
    int run(const std::vector<std::string>& arguments, const std::function<int()>& work);

private:
    struct Conflict
    {
        const CLI::Option *option, *other;
        std::string why;
    };

    std::string message(const CLI::ParseError& error, const std::vector<std::string>& arguments) const;

    const char* tool;
    std::vector<Conflict> conflicts;
};
} // namespace commandline
