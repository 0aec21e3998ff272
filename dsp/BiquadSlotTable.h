#pragma once

#include <array>
#include <cstddef>

/** Coefficients, histories and gain-computer states of the de-esser, compressor and top filters:
    eight slots for each of two channels, addressed by index(slot, channel). The biquad arrays and
    smoothedGainDb share the index scheme but not the slot meanings. */
struct BiquadSlotTable
{
    static constexpr int slotsPerChannel = 8;
    static constexpr int numEntries = 2 * slotsPerChannel;

    /** The entry of a slot (0..7) on a channel (0..1). */
    static constexpr size_t index(int slot, int channel) noexcept
    {
        return static_cast<size_t>(channel * slotsPerChannel + slot);
    }

    std::array<double, numEntries> x1{};
    std::array<double, numEntries> x2{};
    std::array<double, numEntries> y1{};
    std::array<double, numEntries> y2{};
    std::array<double, numEntries> b0{};
    std::array<double, numEntries> b1{};
    std::array<double, numEntries> b2{};
    std::array<double, numEntries> a1{};
    std::array<double, numEntries> a2{};
    std::array<double, numEntries> smoothedGainDb{};
};
