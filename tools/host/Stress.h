#pragma once

#include "CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace brindlehost
{
/** What the stress run does; see runStress. */
struct StressOptions
{
    juce::File plugin;
    int instances = 8;
    // The least span of the run; it goes on until every part has happened often enough too.
    double seconds = 10.0;
    // The run fails when the parts still fall short after this long; without --ceiling, 300 s or the
    // span if that is longer.
    double ceilingSeconds = 300.0;
    // --ceiling as declared: its count() says whether it was given.
    const CLI::Option* ceilingOption = nullptr;
    bool editor = false;
    juce::int64 seed = 1;
    // Least counts of the parts, named as in the report with '-' for spaces ("state-restores"). Each part
    // not named here has its default count: once, instances+1 preparations (one instance prepared again),
    // and editors opened once with `editor`, else none.
    std::vector<commandline::Setting> atLeast;
};

/** Declares the stress command's options (after its plug-in path), read into options: [--instances n]
    [--seconds s] [--ceiling s] [--at-least part=n]... [--editor] [--seed n]. */
void addStressOptions(CLI::App& command, StressOptions& options);

/** The rules between the options that their declarations cannot say; throws commandline::UsageError. */
void checkStressOptions(StressOptions& options);

/** Drives the loaded instances of a plug-in the way hosts do, all at once: each instance on its own
    audio thread with random sample rates (8 to 192 kHz), block sizes from 1 to the prepared maximum,
    both precisions, re-preparation and releaseResources between runs; parameters automated from
    another thread; state saved and restored (also damaged blocks) and, if asked, the editor opened and
    closed on the message thread. Goes on for the given span and until every part has happened often
    enough; past the ceiling it fails, naming each part that fell short. Reports what ran and what
    failed: non-finite output, allocation by the plug-in's processor while processing (the format
    wrapper's and the host's own are counted apart and only reported), a thread that stops making
    progress. Returns the exit code: 0 when nothing failed. */
int runStress(const StressOptions& options, std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins);
} // namespace brindlehost
