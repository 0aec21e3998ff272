// The host tool's stress mode on both binaries: eight instances on their own audio threads, random
// rates, block sizes and precisions with re-preparation, automation from another thread, state calls
// and the editor on the message thread. The tool reports and fails on its own; these tests run it,
// ask for the least count of each part, bound its time and show what it printed.

#include "support/PluginFormats.h"

#include <gtest/gtest.h>

namespace
{
using integration::Format;

class Stress : public testing::TestWithParam<Format>
{
};

/** A number that the tool printed after "<label>: ", or -1 without one. */
long long reported(const juce::String& text, const juce::String& label)
{
    for (const auto& line : juce::StringArray::fromLines(text))
        if (line.startsWith(label + ": "))
            return line.fromFirstOccurrenceOf(": ", false, false).getLargeIntValue();
    return -1;
}
} // namespace

TEST_P(Stress, EightInstancesWithEverythingAtOnce)
{
    // Each part of the run really happens, also on a slow or busy machine in a sanitizer build:
    // instances prepared again after their first run, blocks and changes by the hundred. A span of time
    // holds less work there, so the tool goes on past its 8 s until every part has happened this often,
    // and fails only at its ceiling; the time limit here lies above that.
    const std::pair<const char*, long long> leastCounts[] = {
        {"blocks", 201},        {"preparations", 9},     {"releases", 1},      {"parameter changes", 101},
        {"state restores", 11}, {"damaged restores", 6}, {"editors opened", 3}};
    constexpr int ceilingSeconds = 300;
    juce::StringArray arguments{"stress", GetParam().path, "--instances", "8", "--seconds", "8", "--editor"};
    arguments.addArray(
        {"--seed", GetParam().isVst3 ? "11" : "23", "--ceiling", juce::String(ceilingSeconds)});
    for (const auto& [part, least] : leastCounts)
        arguments.addArray(
            {"--at-least", juce::String(part).replaceCharacter(' ', '-') + "=" + juce::String(least)});
    // The ceiling counts from the start of the run; loading and unloading eight instances come on top.
    const auto run = integration::runHostTool(arguments, ceilingSeconds + 120);
    const auto& text = run.output;
    ASSERT_NE(run.exitCode, 124) << "the stress run did not end in time\n" << text;
    EXPECT_EQ(run.exitCode, 0) << text;
    EXPECT_TRUE(text.contains("\npassed")) << text;
    for (const auto& [part, least] : leastCounts)
        EXPECT_GE(reported(text, part), least) << part << "\n" << text;
    EXPECT_EQ(reported(text, "allocations inside the processor"), 0) << text;
    EXPECT_EQ(reported(text, "non-finite blocks"), 0) << text;
    std::cout << text;
}

INSTANTIATE_TEST_SUITE_P(Binaries, Stress, testing::ValuesIn(integration::formats),
                         [](const auto& row) { return std::string(row.param.name); });
