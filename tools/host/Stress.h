#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace brindlehost
{
/** What the stress run does; see runStress. */
struct StressOptions
{
    juce::String plugin;
    int instances = 8;
    // The least span of the run; it goes on until every part has happened often enough too.
    double seconds = 10.0;
    // The run fails when the parts still fall short after this long (never less than `seconds`).
    double ceilingSeconds = 300.0;
    bool editor = false;
    juce::int64 seed = 1;
    // Least counts of the parts, by the names the report gives them ("state restores"). Each part not
    // named here must happen at least once; instances must be prepared again (preparations: one more
    // than the instances), and editors are opened only with `editor`.
    std::map<juce::String, long> atLeast;
};

/** Reads the arguments after "stress": <plugin> [--instances n] [--seconds s] [--ceiling s]
    [--at-least part=n]... [--editor] [--seed n], where a part is named as in the report with '-' for
    spaces ("state-restores=11"). Throws commandline::UsageError on a bad line. */
StressOptions parseStressArguments(juce::StringArray arguments);

/** Loads several instances of a plug-in and drives them the way hosts do, all at once: each instance
    on its own audio thread with random sample rates (8 to 192 kHz), block sizes from 1 to the prepared
    maximum, both precisions, re-preparation and releaseResources between runs; parameters automated
    from another thread; state saved and restored (also damaged blocks) and, if asked, the editor
    opened and closed on the message thread. Goes on for the given span and until every part has
    happened often enough; past the ceiling it fails, naming each part that fell short. Reports what
    ran and what failed: non-finite output, allocation by the plug-in's processor while processing (the
    format wrapper's and the host's own are counted apart and only reported), a thread that stops
    making progress. Returns the exit code: 0 when nothing failed. */
int runStress(const StressOptions& options);
} // namespace brindlehost
