/*
 * Runs each sample through a one-pole high-pass and then a one-pole low-pass. prepare sets the
 * poles from the sample rate, and the filter state carries over between process calls.
 */
#include "dsp/BandPassPreFilter.h"

#include <cmath>

namespace
{
constexpr float twoPi = 6.2831855f;
constexpr float highPassOmega = twoPi * 80.0f;
constexpr float lowPassOmega = twoPi * 4000.0f;
} // namespace

void BandPassPreFilter::prepare(double sampleRate) noexcept
{
    const auto rate = static_cast<float>(sampleRate);
    if (rate > 0.0f)
    {
        // The pole is exp(-2π·80 / rate), about 0.9896 at 48 kHz; a rate of zero or below sets
        // both poles to zero.
        hpCoef = std::exp(-highPassOmega / rate);
        lpCoef = std::exp(-lowPassOmega / rate);
    }
    else
    {
        hpCoef = 0.0f;
        lpCoef = 0.0f;
    }
    hpOut = 0.0f;
    lastInput = 0.0f;
    lpOut = 0.0f;
}

void BandPassPreFilter::process(const float* input, float* output, int numSamples) noexcept
{
    const float lpGain = 1.0f - lpCoef;
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = input[i];
        // One-pole high-pass: y = a·(y_prev + x − x_prev).
        const float hp = ((x + hpOut) - lastInput) * hpCoef;
        const float lp = hp * lpGain + lpCoef * lpOut;
        output[i] = lp;
        hpOut = hp;
        lpOut = lp;
        lastInput = x;
    }

    // Huge but finite input can overflow the state; left alone, it would stay infinite for good.
    if (!std::isfinite(hpOut) || !std::isfinite(lpOut))
    {
        hpOut = 0.0f;
        lpOut = 0.0f;
    }
}
