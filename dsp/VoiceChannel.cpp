/*
 * Holds one voice's synthesis state. prepare sizes the phases to fftSize / 2 + 1 bins, the
 * overlap-add buffer to fftSize samples and the ring to ringCapacity. write and read then use the
 * ring as a FIFO whose fill level is held in available.
 */
#include "dsp/VoiceChannel.h"

#include <algorithm>

void VoiceChannel::prepare(int fftSize)
{
    synthPhase.assign(static_cast<size_t>(fftSize / 2 + 1), 0.0f);
    overlapAdd.assign(static_cast<size_t>(fftSize), 0.0f);
    outputRing.assign(static_cast<size_t>(ringCapacity), 0.0f);
    writeIndex = 0;
    readIndex = 0;
    available = 0;
}

void VoiceChannel::reset() noexcept
{
    std::fill(synthPhase.begin(), synthPhase.end(), 0.0f);
    std::fill(overlapAdd.begin(), overlapAdd.end(), 0.0f);
    std::fill(outputRing.begin(), outputRing.end(), 0.0f);
    writeIndex = 0;
    readIndex = 0;
    available = 0;
}

void VoiceChannel::write(float x) noexcept
{
    const int size = static_cast<int>(outputRing.size());
    if (size == 0)
        return;

    outputRing[static_cast<size_t>(writeIndex)] = x;
    if (++writeIndex == size)
        writeIndex = 0;

    // Once the ring is full, each write overwrites the oldest sample and moves readIndex past it,
    // so available stays at the ring size.
    if (available < size)
    {
        ++available;
    }
    else if (++readIndex == size)
    {
        readIndex = 0;
    }
}

float VoiceChannel::read() noexcept
{
    if (available <= 0)
        return 0.0f;

    const float x = outputRing[static_cast<size_t>(readIndex)];
    if (++readIndex == static_cast<int>(outputRing.size()))
        readIndex = 0;
    --available;
    return x;
}
