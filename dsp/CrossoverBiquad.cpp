/*
 * Implements one biquad with per-channel histories whose coefficients switch at once or glide
 * linearly. rampTo stores a per-sample step, and advanceGlide applies one step per frame, so the
 * caller must call it once per sample frame. setCoefficients and prepare cancel any glide.
 */
#include "dsp/CrossoverBiquad.h"

namespace
{
// Coefficients this close to zero would only feed denormals into the histories.
BiquadCoefficients flushTiny(BiquadCoefficients c) noexcept
{
    for (double* v : {&c.b0, &c.b1, &c.b2, &c.a1, &c.a2})
        if (*v > -1e-20 && *v < 1e-20)
            *v = 0.0;
    return c;
}
} // namespace

void CrossoverBiquad::prepare(int numChannels)
{
    const auto n = static_cast<size_t>(numChannels);
    x1.assign(n, 0.0);
    x2.assign(n, 0.0);
    y1.assign(n, 0.0);
    y2.assign(n, 0.0);
    rampRemaining = 0;
}

void CrossoverBiquad::setCoefficients(BiquadCoefficients newCoefficients) noexcept
{
    coefficients = flushTiny(newCoefficients);
    rampRemaining = 0;
}

void CrossoverBiquad::rampTo(BiquadCoefficients newCoefficients, int samples) noexcept
{
    newCoefficients = flushTiny(newCoefficients);
    // A zero or negative length becomes an immediate switch, which also avoids dividing by zero.
    if (samples <= 0)
    {
        setCoefficients(newCoefficients);
        return;
    }

    rampRemaining = samples;
    target = newCoefficients;
    // Each step is the distance divided by the length; for example, b0 going from 0.2 to 0.3 over
    // 4 samples moves 0.025 per frame.
    const double r = 1.0 / samples;
    step.b0 = (target.b0 - coefficients.b0) * r;
    step.b1 = (target.b1 - coefficients.b1) * r;
    step.b2 = (target.b2 - coefficients.b2) * r;
    step.a1 = (target.a1 - coefficients.a1) * r;
    step.a2 = (target.a2 - coefficients.a2) * r;
}

void CrossoverBiquad::advanceGlide() noexcept
{
    if (rampRemaining <= 0)
        return;

    coefficients.b0 += step.b0;
    coefficients.b1 += step.b1;
    coefficients.b2 += step.b2;
    coefficients.a1 += step.a1;
    coefficients.a2 += step.a2;
    // The last step lands exactly on the target, whatever the accumulated rounding.
    if (--rampRemaining == 0)
        coefficients = target;
}

double CrossoverBiquad::processSample(int channel, double x) noexcept
{
    const auto c = static_cast<size_t>(channel);
    return directFormStep(coefficients, x, x1[c], x2[c], y1[c], y2[c]);
}
