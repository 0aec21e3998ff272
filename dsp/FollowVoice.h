#pragma once

#include <vector>

/** Control and fade state of one pitch-follow voice; the pitch shifter renders it, the chain drives it. */
struct FollowVoice
{
    int attackSamples = 256;
    int releaseSamples = 256;
    int attackRemaining = 0;
    int releaseRemaining = 0;
    float gain = 0.0f;
    bool attacking = false;
    bool releasing = false;
    bool waitingForSignal = false;
    bool following = false;
    bool active = false;
    int startDelay = 0;
    int midiNote = 60;
    double sampleRate = 44100.0;
    float shiftSemitones = 0.0f;
    std::vector<float> renderBuffer;

    /** Leaves the voice idle with fade lengths for the new rate; reserves the render buffer for a block
        so that growing it on the audio thread never allocates. */
    void prepare(double newSampleRate, int maximumBlockSize);
};
