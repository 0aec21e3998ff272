// The host tool's stress mode on both binaries: eight instances on their own audio threads, random
// rates, block sizes and precisions with re-preparation, automation from another thread, state calls
// and the editor on the message thread. The tool reports and fails on its own; these tests run it,
// bound its time and show what it printed.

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
    // The run is bounded by time, not work: sanitizer builds do less in the same time.
    constexpr int seconds = 8;
    const auto run = integration::runHostTool({"stress", GetParam().path, "--instances", "8", "--seconds",
                                               juce::String(seconds), "--editor", "--seed",
                                               GetParam().isVst3 ? "11" : "23"},
                                              seconds + 200);
    const auto& text = run.output;
    ASSERT_NE(run.exitCode, 124) << "the stress run did not end in time\n" << text;
    EXPECT_EQ(run.exitCode, 0) << text;
    EXPECT_TRUE(text.contains("\npassed")) << text;
    // Each part of the run really happened, also on a slow machine in a sanitizer build: instances
    // prepared again after their first run, blocks and changes by the hundred.
    EXPECT_GT(reported(text, "blocks"), 200) << text;
    EXPECT_GT(reported(text, "preparations"), 8) << text;
    EXPECT_GT(reported(text, "releases"), 0) << text;
    EXPECT_GT(reported(text, "parameter changes"), 100) << text;
    EXPECT_GT(reported(text, "state restores"), 10) << text;
    EXPECT_GT(reported(text, "damaged restores"), 5) << text;
    EXPECT_GT(reported(text, "editors opened"), 2) << text;
    EXPECT_EQ(reported(text, "allocations inside the processor"), 0) << text;
    EXPECT_EQ(reported(text, "non-finite blocks"), 0) << text;
    std::cout << text;
}

INSTANTIATE_TEST_SUITE_P(Binaries, Stress, testing::ValuesIn(integration::formats),
                         [](const auto& row) { return std::string(row.param.name); });
