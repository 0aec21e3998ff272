/*
 * Estimates a test signal's strongest frequency and its RMS level. dominantFrequency windows 32768
 * samples starting at start, and rms sums length samples from start, so the caller must supply
 * that many samples after start.
 */
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

// Frequency of the strongest component, from a long Hann-windowed FFT with a parabola through the
// log magnitudes around its peak bin.
inline double dominantFrequency(const std::vector<float>& x, size_t start, double sampleRate)
{
    // 2^15 gives 32768 points. At 48000 Hz each bin is about 1.46 Hz wide, and the parabola
    // refines the peak to finer than that.
    constexpr int order = 15;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft(order);
    std::vector<float> buffer(2 * size, 0.0f);
    for (int i = 0; i < size; ++i)
        buffer[static_cast<size_t>(i)] =
            x[start + static_cast<size_t>(i)] *
            static_cast<float>(0.5 - 0.5 * std::cos(juce::MathConstants<double>::twoPi * i / size));
    fft.performFrequencyOnlyForwardTransform(buffer.data());

    const auto peak =
        static_cast<int>(std::max_element(buffer.begin() + 1, buffer.begin() + size / 2) - buffer.begin());
    const double a = std::log(buffer[static_cast<size_t>(peak - 1)]);
    const double b = std::log(buffer[static_cast<size_t>(peak)]);
    const double c = std::log(buffer[static_cast<size_t>(peak + 1)]);
    // Vertex of the parabola in bins, relative to peak. Equal neighbours give 0.
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (peak + offset) * sampleRate / size;
}

inline double rms(const std::vector<float>& x, size_t start, size_t length)
{
    double sum = 0.0;
    for (size_t i = start; i < start + length; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(length));
}
