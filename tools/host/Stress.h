#pragma once

#include <juce_core/juce_core.h>

namespace brindlehost
{
/** What the stress run does; see runStress. */
struct StressOptions
{
    juce::String plugin;
    int instances = 8;
    double seconds = 10.0;
    bool editor = false;
    juce::int64 seed = 1;
};

/** Reads the arguments after "stress": <plugin> [--instances n] [--seconds s] [--editor] [--seed n].
    Throws commandline::UsageError on a bad line. */
StressOptions parseStressArguments(juce::StringArray arguments);

/** Loads several instances of a plug-in and drives them the way hosts do, all at once: each instance
    on its own audio thread with random sample rates (8 to 192 kHz), block sizes from 1 to the prepared
    maximum, both precisions, re-preparation and releaseResources between runs; parameters automated
    from another thread; state saved and restored (also damaged blocks) and, if asked, the editor
    opened and closed on the message thread. Reports what ran and what failed: non-finite output,
    allocation by the plug-in's processor while processing (the format wrapper's and the host's own
    are counted apart and only reported), a thread that stops making progress. Returns the exit code:
    0 when nothing failed. */
int runStress(const StressOptions& options);
} // namespace brindlehost
