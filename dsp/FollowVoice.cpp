#include "dsp/FollowVoice.h"

#include <algorithm>
#include <cmath>

void FollowVoice::prepare(double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    attackSamples = std::max(1, static_cast<int>(std::round(newSampleRate * 0.005)));
    releaseSamples = std::max(1, static_cast<int>(std::round(sampleRate * 0.03)));
    following = false;
    active = false;
    midiNote = 60;
    shiftSemitones = 0.0f;
    gain = 0.0f;
    attacking = false;
    releasing = false;
    waitingForSignal = false;
    startDelay = 0;

    // The countdowns and the render buffer's contents stay: the next start reloads the countdowns.
    renderBuffer.reserve(static_cast<size_t>(std::max(0, maximumBlockSize)));
}
