#pragma once

// The command-line tools' argument handling: each command lists the options it takes, and every value
// is checked whole and against its range, so that a typo stops the tool with one line that names the
// option instead of running with a guess.

#include <juce_core/juce_core.h>

#include <functional>
#include <stdexcept>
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

/** One option that a command takes. */
struct Option
{
    enum class Kind
    {
        flag,    // no value
        once,    // a value, given at most once
        repeated // a value, given any number of times
    };

    const char* name;
    Kind kind;
    // Takes the value; none for a flag, whose presence parseOptions reports.
    std::function<void(const juce::String& value)> take;
};

/** Takes the command's first argument (what it works on, described by what); throws UsageError when
    there is none or an option stands in its place. */
juce::String takeFirst(const juce::String& command, const juce::String& what, juce::StringArray& arguments);

/** Hands each option to its entry in the table, in command-line order. Throws UsageError for an
    option the command does not take, a value missing, an option other than a repeated one given
    twice, or an argument that is not an option. Returns the names of the options given. */
juce::StringArray parseOptions(const juce::String& command, const juce::StringArray& arguments,
                               const std::vector<Option>& options);

/** A value given for a name in one argument, "<name>=<value>". */
struct Setting
{
    juce::String name, value;
};

/** Splits an option's "<name>=<value>" argument (form describes it, "<id>=<value>"); throws UsageError
    naming the option when there is no '='. */
Setting setting(const juce::String& option, const juce::String& text, const juce::String& form);

/** The bounds of a number; the lower one may be excluded (for "above 0"). */
struct Range
{
    double min, max;
    bool minExcluded = false;
};

/** The whole text as a finite number within the range; throws UsageError naming what otherwise. */
double number(const juce::String& what, const juce::String& text, Range range);

/** The whole text as a whole number from min to max; throws UsageError naming what otherwise. */
juce::int64 wholeNumber(const juce::String& what, const juce::String& text, juce::int64 min, juce::int64 max);
int wholeNumber(const juce::String& what, const juce::String& text, int min, int max);

/** Runs a tool's work and turns what it throws into one line on the standard error, "<tool>: <what
    went wrong>", and the exit code: 2 for a UsageError, followed by the hint, 1 for a RunError or
    when memory runs out. Otherwise returns the work's own exit code. */
int runReportingErrors(const char* tool, const char* usageHint, const std::function<int()>& work);
} // namespace commandline
