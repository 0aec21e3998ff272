#pragma once

// The built plug-in binaries that the integration tests load, and the host tool they run.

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
    juce::String output;
};

/** Runs the host tool with these arguments and returns its exit code and everything it printed;
    coreutils' timeout ends it (exit code 124) if it runs longer than the limit. A shell waits for it,
    so that a crash comes back as 128 plus the signal's number: JUCE reports 0 for a process that a
    signal ended. */
inline ToolRun runHostTool(const juce::StringArray& arguments, int limitSeconds)
{
    juce::StringArray command{"sh",
                              "-c",
                              "\"$@\"; exit $?",
                              "sh",
                              "timeout",
                              "-k",
                              "10",
                              juce::String(limitSeconds),
                              BRINDLEHOST_PATH};
    command.addArray(arguments);
    juce::ChildProcess tool;
    if (!tool.start(command))
        return {-1, "could not start " + command.joinIntoString(" ")};
    auto output = tool.readAllProcessOutput();
    tool.waitForProcessToFinish(10000);
    return {static_cast<int>(tool.getExitCode()), output};
}
} // namespace integration
