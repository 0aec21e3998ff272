#pragma once

// The built plug-in binaries that the integration tests load, and the tools they run.

#include <juce_core/juce_core.h>

#include <ostream>

namespace integration
{
struct Format
{
    const char* name;
    const char* path;
    bool isVst3;
};

inline void PrintTo(const Format& format, std::ostream* os)
{
    *os << format.name;
}

inline const Format formats[] = {{"VST3", BRINDLEMORROW_VST3_PATH, true},
                                 {"VST2", BRINDLEMORROW_VST2_PATH, false}};

struct ToolRun
{
    int exitCode;
    juce::String standardOutput, errors;
    juce::String output; // the two together, the standard output first
};

/** An argument quoted for sh, whatever it holds (an empty one too, which JUCE's ChildProcess would
    leave out of a program's arguments). */
inline juce::String shellQuoted(const juce::String& argument)
{
    return "'" + argument.replace("'", "'\\''") + "'";
}

/** Runs a program with these arguments and returns its exit code and what it printed on its standard
    output and on its standard error; coreutils' timeout ends it (exit code 124) if it runs longer than
    the limit. A shell waits for it, so that a crash comes back as 128 plus the signal's number: JUCE
    reports 0 for a process that a signal ended. The environment changes go to env(1) first, "-u
    DISPLAY" for one. */
inline ToolRun runTool(const juce::String& program, const juce::StringArray& arguments, int limitSeconds,
                       const juce::StringArray& environmentChanges = {})
{
    juce::StringArray command{"env"};
    command.addArray(environmentChanges);
    command.addArray(juce::StringArray{"timeout", "-k", "10", juce::String(limitSeconds), program});
    command.addArray(arguments);
    juce::StringArray quoted;
    for (const auto& argument : command)
        quoted.add(shellQuoted(argument));
    // The standard error comes through the pipe, the standard output goes into a file of its own.
    juce::TemporaryFile standardOutput;
    juce::ChildProcess tool;
    if (!tool.start(juce::StringArray{"sh", "-c",
                                      quoted.joinIntoString(" ") + " 2>&1 >" +
                                          shellQuoted(standardOutput.getFile().getFullPathName()) + "; exit $?"}))
        return {-1, {}, "could not start " + command.joinIntoString(" "), "could not start"};
    const auto errors = tool.readAllProcessOutput();
    tool.waitForProcessToFinish(10000);
    const auto printed = standardOutput.getFile().loadFileAsString();
    return {static_cast<int>(tool.getExitCode()), printed, errors, printed + errors};
}

/** Runs the host tool; see runTool. */
inline ToolRun runHostTool(const juce::StringArray& arguments, int limitSeconds,
                           const juce::StringArray& environmentChanges = {})
{
    return runTool(BRINDLEHOST_PATH, arguments, limitSeconds, environmentChanges);
}
} // namespace integration
