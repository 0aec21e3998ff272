#pragma once

#include <vector>

/** Synthesis state of one voice inside the pitch shifter: running phases, overlap-add and output ring. */
struct VoiceChannel
{
    static constexpr int ringCapacity = 8192;

    std::vector<float> synthPhase;
    std::vector<float> overlapAdd;
    std::vector<float> outputRing;
    int writeIndex = 0;
    int readIndex = 0;
    int available = 0;

    /** Sizes the vectors for a frame of fftSize samples and clears everything. */
    void prepare(int fftSize);

    /** Zeroes phases, accumulator and ring and empties the ring; sizes stay. */
    void reset() noexcept;

    /** Appends a finished sample; a full ring drops its oldest unread sample instead of growing. */
    void write(float x) noexcept;

    /** Takes the oldest unread sample, or 0 when the ring is empty. */
    float read() noexcept;
};
