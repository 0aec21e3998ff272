/*
 * Phase-vocoder pitch shifting that turns input channel 0 into up to two shifted voices, each
 * mixed into the first one or two output channels with its own start delay, signal gate and attack
 * and release ramps. process collects samples in a frame-long FIFO and, every hop once the frame
 * is full, analyses it once (magnitudes, phases, true bin frequencies, spectral peaks with the
 * bins each owns, and a transient flag), then renders that one analysis for each active voice.
 * Rendering moves the bins by the voice's ratio, keeps moved bins phase-locked to their moved
 * peaks, resynthesises by inverse transform and overlap-adds into the voice's VoiceChannel, which
 * process reads one sample per input sample. The analysis buffers are overwritten per frame and
 * the render scratch buffers per voice, so prepare must come before process and each render must
 * follow its frame's analysis.
 */
#include "dsp/PitchShifter.h"

#include "dsp/VectorMaths.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int requestedFftSize = 2048;
constexpr int requestedOverlap = 8;
constexpr int maximumFftSize = 8192;
constexpr int minimumHopSize = 64;

constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr float piF = 3.1415927f;
constexpr float twoPiF = 6.2831855f;

constexpr float minimumRatio = 0.125f;
constexpr float maximumRatio = 8.0f;
constexpr float signalThreshold = 1.0e-5f;
constexpr float peakFloor = 1.0e-6f;
constexpr float synthesisFloor = 1.0e-12f;
constexpr double energyGuard = 1.0e-12;
constexpr double fluxGuard = 1.0e-9;
constexpr double fluxThreshold = 0.85;
constexpr int transientHoldFrames = 2;

template <typename T> void fillZero(std::vector<T>& v) noexcept
{
    std::fill(v.begin(), v.end(), T{});
}

// Moves a frame left by one hop and clears the freed tail.
void shiftLeft(std::vector<float>& v, int hop) noexcept
{
    std::copy(v.begin() + hop, v.end(), v.begin());
    std::fill(v.end() - hop, v.end(), 0.0f);
}
} // namespace

// Maps semitones to a frequency ratio held within three octaves either way: +12 gives 2, -7 about
// 0.667, and +48 would give 16 but is held at 8.
float PitchShifter::ratioForShift(float shiftSemitones) noexcept
{
    return std::min(maximumRatio, std::max(minimumRatio, std::pow(2.0f, shiftSemitones / 12.0f)));
}

void PitchShifter::prepare(double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    // numChannels counts voice slots, not audio channels: process renders at most the first two
    // voices.
    numChannels = 2;

    // With the constants as set the frame is 2048 samples, the overlap 8 and the hop 256, and the
    // loop below leaves fftOrder at 11, the exponent of the frame size.
    const int size = juce::nextPowerOfTwo(std::min(maximumFftSize, requestedFftSize));
    const int overlap = juce::jlimit(4, 16, requestedOverlap);
    fftSize = size;
    hopSize = std::max(minimumHopSize, size / overlap);
    fftOrder = 0;
    while ((1 << fftOrder) < size)
        ++fftOrder;

    fft = std::make_unique<RealFft>(fftOrder);

    const auto n = static_cast<size_t>(fftSize);
    const auto bins = static_cast<size_t>(fftSize / 2 + 1);
    window.resize(n);
    windowPowerSum.resize(n, 1.0f);

    for (int i = 0; i < fftSize; ++i)
        window[static_cast<size_t>(i)] =
            static_cast<float>(0.5 - 0.5 * std::cos(twoPi * i / static_cast<double>(fftSize - 1)));

    // windowPowerSum[i] sums the squared window at i and at each later position a whole number of
    // hops on within the frame, the positions that overlap output sample i across successive
    // frames; the guard keeps the later division finite where all of them are zero.
    for (int i = 0; i < fftSize; ++i)
    {
        double sum = 0.0;
        for (int j = i; j < fftSize; j += hopSize)
        {
            const double w = window[static_cast<size_t>(j)];
            sum += w * w;
        }
        windowPowerSum[static_cast<size_t>(i)] = sum < 1.0e-12 ? 1.0f : static_cast<float>(sum);
    }

    analysisFifo.assign(n, 0.0f);
    // The forward transform leaves bins 0 to n/2 as interleaved real and imaginary pairs reaching
    // index n + 1, so the frame buffers hold twice the frame size.
    fftBuffer.assign(2 * n, 0.0f);
    lastPhase.assign(bins, 0.0f);
    phase.assign(bins, 0.0f);
    magnitude.assign(bins, 0.0f);
    trueFrequency.assign(bins, 0.0f);
    previousMagnitude.assign(bins, 0.0f);
    peakOwner.assign(bins, 0);

    // Peaks cannot sit on neighbouring bins, so half the bins is more than any frame can hold.
    peaks.clear();
    peaks.reserve(bins / 2 + 1);

    voiceChannels.resize(static_cast<size_t>(numChannels));
    for (auto& channel : voiceChannels)
        channel.prepare(fftSize);

    shiftedMagnitude.assign(bins, 0.0f);
    shiftedFrequencySum.assign(bins, 0.0f);
    phaseCosSum.assign(bins, 0.0f);
    phaseSinSum.assign(bins, 0.0f);
    targetPeak.assign(bins, 0);
    targetPeakPhase.assign(bins, 0.0f);
    targetPeakWeight.assign(bins, 0.0f);
    synthesisBuffer.assign(2 * n, 0.0f);
    // These hold two entries per analysed bin, one for each of the two output bins it is split
    // between.
    angles.assign(2 * bins, 0.0f);
    sines.assign(2 * bins, 0.0f);
    cosines.assign(2 * bins, 0.0f);
    contributionBin.assign(2 * bins, -1);
    contributionWeight.assign(2 * bins, 0.0f);

    // process fills numSamples of each slot's block, so blocks longer than maxBlockSize must not
    // be passed.
    voiceOutput.resize(static_cast<size_t>(numChannels));
    for (auto& block : voiceOutput)
        block.assign(static_cast<size_t>(std::max(0, maxBlockSize)), 0.0f);

    activeVoices.reserve(static_cast<size_t>(numChannels));
    voiceRatios.reserve(static_cast<size_t>(numChannels));

    reset();
}

void PitchShifter::reset() noexcept
{
    fillZero(analysisFifo);
    fillZero(lastPhase);
    fillZero(previousMagnitude);
    fifoCount = 0;
    // With previousMagnitude zeroed, the first frame with any signal after a reset is flagged as a
    // transient, since its flux is divided by little more than fluxGuard.
    transientHold = 0;
    for (auto& channel : voiceChannels)
        channel.reset();
}

void PitchShifter::process(const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output,
                           std::vector<FollowVoice>& voices, int numSamples) noexcept
{
    // A block without channels has nothing to analyse and nowhere to put the voices.
    if (voices.empty() || numSamples <= 0 || input.getNumChannels() == 0 || output.getNumChannels() == 0)
        return;

    activeVoices.clear();
    voiceRatios.clear();

    // Voices beyond the slot count are ignored; inactive voices are neither rendered nor mixed
    // this block.
    const int slots = std::min(numChannels, static_cast<int>(voices.size()));
    for (int i = 0; i < slots; ++i)
    {
        const auto& voice = voices[static_cast<size_t>(i)];
        if (!voice.active)
            continue;

        activeVoices.push_back(i);
        voiceRatios.push_back(ratioForShift(voice.shiftSemitones));
        std::fill_n(voiceOutput[static_cast<size_t>(i)].begin(), numSamples, 0.0f);
    }

    if (activeVoices.empty())
        return;

    // Only channel 0 is analysed, whatever the input's channel count.
    const float* in = input.getReadPointer(0);
    for (int n = 0; n < numSamples; ++n)
    {
        analysisFifo[static_cast<size_t>(fifoCount++)] = in[n];

        // The first frame is analysed once fftSize samples have arrived; afterwards fifoCount
        // drops back to fftSize - hopSize, so a frame follows every hop (256 samples), each
        // writing hopSize samples into every active VoiceChannel against the hopSize samples read
        // in between.
        if (fifoCount >= fftSize)
        {
            // Analysis runs once per frame whatever the number of voices; the renders must come
            // before shiftLeft, because energyNormGain reads the analysed frame from analysisFifo.
            const bool transient = analyseFrame();
            for (size_t j = 0; j < activeVoices.size(); ++j)
                renderVoice(voiceChannels[static_cast<size_t>(activeVoices[j])], voiceRatios[j], transient);

            shiftLeft(analysisFifo, hopSize);
            fifoCount = fftSize - hopSize;
        }

        for (const int c : activeVoices)
            voiceOutput[static_cast<size_t>(c)][static_cast<size_t>(n)] =
                voiceChannels[static_cast<size_t>(c)].read();
    }

    float* out0 = output.getWritePointer(0);
    float* out1 = output.getNumChannels() > 1 ? output.getWritePointer(1) : nullptr;
    // Mixing follows the whole block's rendering; mixVoice may clear a voice's active flag, which
    // takes effect from the next block.
    for (const int c : activeVoices)
        mixVoice(voices[static_cast<size_t>(c)], voiceOutput[static_cast<size_t>(c)], out0, out1, numSamples);
}

// Per sample: startDelay samples are skipped outright, then nothing is mixed until a rendered
// sample reaches signalThreshold, then the attack ramps up, and releasing ramps down until the
// voice turns itself off.
void PitchShifter::mixVoice(FollowVoice& v, const std::vector<float>& rendered, float* out0, float* out1,
                            int numSamples) noexcept
{
    if (static_cast<int>(v.renderBuffer.size()) < numSamples)
        v.renderBuffer.resize(static_cast<size_t>(numSamples));
    std::copy_n(rendered.begin(), numSamples, v.renderBuffer.begin());

    for (int k = 0; k < numSamples; ++k)
    {
        const float x = v.renderBuffer[static_cast<size_t>(k)];

        if (v.startDelay > 0)
        {
            --v.startDelay;
            continue;
        }

        if (v.waitingForSignal)
        {
            if (std::abs(x) < signalThreshold)
                continue;

            v.attackRemaining = v.attackSamples;
            v.waitingForSignal = false;
            v.attacking = true;
            v.gain = 0.0f;
        }

        // With attackSamples 4 the gains run 0, 0.25, 0.5 and then 1 on the fourth sample, because
        // the step that empties the count sets full gain at once.
        if (v.attacking)
        {
            const int r = v.attackRemaining;
            v.gain = static_cast<float>(v.attackSamples - r) / static_cast<float>(v.attackSamples);
            v.attackRemaining = r - 1;
            if (r - 1 <= 0)
            {
                v.attacking = false;
                v.gain = 1.0f;
            }
        }

        if (v.releasing)
        {
            const int r = v.releaseRemaining;
            if (r <= 0)
            {
                v.gain = 0.0f;
                v.releasing = false;
                v.active = false;
                return;
            }
            // The smaller of ramp and current gain is kept, so a release during the attack never
            // jumps up; with releaseSamples 4 from full gain the gains run 1, 0.75, 0.5, 0.25,
            // then the voice turns inactive and the return leaves the rest of the block unmixed.
            v.gain = std::min(static_cast<float>(r) / static_cast<float>(v.releaseSamples), v.gain);
            v.releaseRemaining = r - 1;
        }

        const float y = x * v.gain;
        // Each voice is mono and adds the same sample to both outputs.
        out0[k] += y;
        if (out1 != nullptr)
            out1[k] += y;
    }
}

bool PitchShifter::analyseFrame() noexcept
{
    // The order matters: peaks need this frame's magnitudes, owners need the peaks, and the flux
    // needs the new magnitudes before they replace previousMagnitude.
    measureSpectrum();
    findPeaks();
    assignPeakOwners();
    return updateTransientState();
}

void PitchShifter::measureSpectrum() noexcept
{
    const int n = fftSize;
    for (int i = 0; i < n; ++i)
        fftBuffer[static_cast<size_t>(i)] =
            window[static_cast<size_t>(i)] * analysisFifo[static_cast<size_t>(i)];
    // The windowed frame fills the first n values; the rest still holds the previous transform's
    // output and is cleared.
    std::fill(fftBuffer.begin() + n, fftBuffer.end(), 0.0f);

    fft->performRealOnlyForwardTransform(fftBuffer.data(), false);

    // trueFrequency first holds each bin's phase deviation from the expected advance, then the
    // frequency that deviation implies. The phases come from all the bins' arc tangents at once.
    const int bins = n / 2 + 1;
    for (int k = 0; k < bins; ++k)
    {
        const auto bin = static_cast<size_t>(k);
        const float re = fftBuffer[2 * bin];
        const float im = fftBuffer[2 * bin + 1];
        magnitude[bin] = std::sqrt(re * re + im * im);
        cosines[bin] = re;
        sines[bin] = im;
    }
    vectormaths::atan2(sines.data(), cosines.data(), phase.data(), bins);

    // The expected advance per hop of bin k; with hop 256 and frame 2048 it is k times pi/4, so
    // bin 4 is expected to advance by pi.
    const double binAdvance = twoPi * hopSize / n;
    for (int k = 0; k < bins; ++k)
    {
        const auto bin = static_cast<size_t>(k);
        const float phi = phase[bin];
        const auto expected = static_cast<float>(k * binAdvance);
        trueFrequency[bin] = (phi - lastPhase[bin]) - expected;
        lastPhase[bin] = phi;
    }

    wrapPhaseDeviations(trueFrequency.data(), bins);

    // At 48 kHz bin 10 is centred on 234.375 Hz, and hzPerRadian is about 29.8, so a deviation of
    // 0.1 rad moves it up by about 2.98 Hz.
    const double hzPerRadian = sampleRate / (twoPi * hopSize);
    for (int k = 0; k < bins; ++k)
    {
        const auto bin = static_cast<size_t>(k);
        trueFrequency[bin] = static_cast<float>(hzPerRadian * trueFrequency[bin] + k * sampleRate / n);
    }
}

void PitchShifter::wrapPhaseDeviations(float* d, int count) noexcept
{
    vectormaths::wrapByWholeTurns(d, count, piF, twoPiF);
}

void PitchShifter::findPeaks() noexcept
{
    peaks.clear();
    if (peaks.capacity() < 64)
        peaks.reserve(64);

    const int half = fftSize / 2;
    // Only bins 2 to half - 2 are searched; a flat top yields one peak at its lowest bin, which is
    // above its left neighbour and equal to its right, while the next bin is not above it.
    for (int l = 2; l <= half - 2; ++l)
    {
        const float m = magnitude[static_cast<size_t>(l)];
        if (m > magnitude[static_cast<size_t>(l - 1)] && m >= magnitude[static_cast<size_t>(l + 1)] &&
            m > peakFloor)
            peaks.push_back(l);
    }
}

void PitchShifter::assignPeakOwners() noexcept
{
    const int half = fftSize / 2;
    if (peaks.empty())
    {
        for (int m = 0; m <= half; ++m)
            peakOwner[static_cast<size_t>(m)] = m;
        return;
    }

    // Sweep upwards, moving to the next peak once past the midpoint boundary; ties stay with the lower.
    size_t p = 0;
    for (int m = 0; m <= half; ++m)
    {
        // With peaks at 10 and 14 the integer midpoint is 12, so bins up to 12 go to 10 and from
        // 13 on to 14; with no peaks each bin owns itself and so has no phase offset from its
        // owner.
        while (p + 1 < peaks.size() && m > (peaks[p] + peaks[p + 1]) / 2)
            ++p;
        peakOwner[static_cast<size_t>(m)] = peaks[p];
    }
}

bool PitchShifter::updateTransientState() noexcept
{
    const int half = fftSize / 2;
    double flux = 0.0;
    double base = 0.0;
    // Flux sums the magnitude rises over bins 1 to half - 1 and is compared relative to the
    // previous frame's total, so a larger transientSensitivity lowers the bar.
    for (int k = 1; k < half; ++k)
    {
        const auto bin = static_cast<size_t>(k);
        const float rise = magnitude[bin] - previousMagnitude[bin];
        flux += rise > 0.0f ? rise : 0.0f; // adding zero leaves the sum as it is
        base += previousMagnitude[bin];
    }

    // A transient sets the hold to 2: the flag is true for that frame, still true for the next
    // quiet one (hold 1), and false after that.
    if (flux / (base + fluxGuard) > fluxThreshold / transientSensitivity)
        transientHold = std::max(transientHold, transientHoldFrames);
    else if (transientHold > 0)
        --transientHold;

    std::copy(magnitude.begin(), magnitude.end(), previousMagnitude.begin());
    return transientHold > 0;
}

void PitchShifter::renderVoice(VoiceChannel& channel, float ratio, bool transient) noexcept
{
    const int n = fftSize;
    const int half = n / 2;

    // These accumulators are shared by every voice, so each render starts them from zero.
    fillZero(shiftedMagnitude);
    fillZero(shiftedFrequencySum);
    fillZero(phaseCosSum);
    fillZero(phaseSinSum);
    fillZero(targetPeakPhase);
    fillZero(targetPeakWeight);
    fillZero(targetPeak);

    // A moved bin keeps its phase offset from its peak, re-based from its old distance to the peak onto
    // its new one by the frame's linear phase (the window is centred mid-frame). Without that,
    // neighbouring output bins can land in phase, cancel the middle of the frame, and the synthesis
    // window then removes most of what is left.
    const auto linearPhasePerBin = static_cast<float>(juce::MathConstants<double>::pi * (n - 1) / n);

    // Move every analysed bin to ratio times its position, split between the two nearest output bins.
    // Contribution 2k + side is recorded with its output bin (-1 when dropped), weight and phase offset,
    // so that the offsets' sines and cosines can come in one pass before they are summed in this order.
    for (int k = 1; k < half; ++k)
    {
        const auto bin = static_cast<size_t>(k);
        contributionBin[2 * bin] = contributionBin[2 * bin + 1] = -1;
        const float m = magnitude[bin];
        if (m <= 0.0f)
            continue;

        // pos and o * ratio are never negative, so truncation is the floor, and rounding half away from
        // zero is truncation plus one from a fraction of a half up.
        const float pos = static_cast<float>(k) * ratio;
        // With ratio 1.5, bin 7 lands at 10.5 and is split evenly between 10 and 11; if its owner
        // is peak 6, the target is 9, and the re-base is zero on bin 10 ((7 - 6) - (10 - 9)) and
        // minus linearPhasePerBin on bin 11.
        const int i0 = static_cast<int>(pos);
        const float frac = pos - static_cast<float>(i0);
        const float f = ratio * trueFrequency[bin];

        const int owner = peakOwner[bin];
        const auto o = static_cast<size_t>(owner);
        const float delta = phase[bin] - phase[o];

        const double scaledOwner = static_cast<double>(o) * static_cast<double>(ratio);
        int t = static_cast<int>(scaledOwner);
        t += scaledOwner - t >= 0.5 ? 1 : 0;
        // Clamping keeps the target among the bins 1 to half - 1 that are synthesised; for example
        // an owner of 6 at ratio 1.25 gives 7.5, which rounds to 8.
        t = t < 1 ? 1 : std::min(t, half - 1);
        const auto target = static_cast<size_t>(t);

        const int destinations[2] = {i0, i0 + 1};
        const float weights[2] = {(1.0f - frac) * m, m * frac};
        for (int side = 0; side < 2; ++side)
        {
            const int i = destinations[side];
            if (i <= 0 || i >= half)
                continue;

            const auto out = static_cast<size_t>(i);
            const float w = weights[side];
            shiftedMagnitude[out] += w;
            shiftedFrequencySum[out] += f * w;
            const auto j = 2 * bin + static_cast<size_t>(side);
            contributionBin[j] = i;
            contributionWeight[j] = w;
            angles[j] = delta + linearPhasePerBin * static_cast<float>((k - owner) - (i - t));
            // Each target keeps the analysed phase of the owner whose bins give its heaviest
            // single contribution; targetPeak of an output bin is the target of the last source
            // bin landing there, in ascending order.
            if (w > targetPeakWeight[target])
            {
                targetPeakWeight[target] = w;
                targetPeakPhase[target] = phase[o];
            }
            targetPeak[out] = t;
        }
    }

    // Contributions 2 to 2 * half - 1 belong to source bins 1 to half - 1; entries below 2 are
    // never used.
    vectormaths::sinCos(angles.data() + 2, sines.data() + 2, cosines.data() + 2, 2 * half - 2);
    for (size_t j = 2; j < static_cast<size_t>(2 * half); ++j)
    {
        if (contributionBin[j] < 0)
            continue;
        const auto out = static_cast<size_t>(contributionBin[j]);
        const float w = contributionWeight[j];
        phaseCosSum[out] += w * cosines[j];
        phaseSinSum[out] += w * sines[j];
    }

    synthesisBuffer[0] = 0.0f;
    synthesisBuffer[1] = 0.0f;

    // Advance the running phase of every bin that is its own target peak.
    auto& synthPhase = channel.synthPhase;
    for (int k = 1; k < half; ++k)
    {
        const auto bin = static_cast<size_t>(k);
        // Only bins that sound and are their own target peak carry a running phase; the others
        // take theirs from their target below.
        if (!(shiftedMagnitude[bin] > synthesisFloor) || targetPeak[bin] != k)
            continue;

        const float meanFrequency = shiftedFrequencySum[bin] / shiftedMagnitude[bin];
        // On a transient frame the running phase restarts from the analysed peak phase instead of
        // continuing from the frames before.
        if (transient)
            synthPhase[bin] = targetPeakPhase[bin];
        // A 1000 Hz mean frequency at 48 kHz with hop 256 advances by about 33.51 rad, which the
        // remainder below brings to about 2.09 rad.
        synthPhase[bin] += static_cast<float>(meanFrequency * twoPi * hopSize / sampleRate);

        // Only the cosine and sine are used; keeping the value near zero keeps its float precision.
        synthPhase[bin] = static_cast<float>(std::remainder(static_cast<double>(synthPhase[bin]), twoPi));
    }

    // Each bin's phase: its target peak's running phase plus its weighted mean offset from its source
    // peaks, or its own running phase on a transient frame; then all their cosines and sines at once.
    if (!transient)
        vectormaths::atan2(phaseSinSum.data() + 1, phaseCosSum.data() + 1, angles.data() + 1, half - 1);
    for (int k = 1; k < half; ++k)
    {
        const auto bin = static_cast<size_t>(k);
        float psi = 0.0f;
        if (transient)
        {
            psi = synthPhase[bin];
        }
        else if (shiftedMagnitude[bin] > synthesisFloor)
        {
            const auto t = static_cast<size_t>(targetPeak[bin]);
            // When the weighted sums nearly cancel, their angle has no clear direction, so the
            // offset falls back to zero; phaseLockAmount blends the locked phase with the bin's
            // own running phase.
            const float offset =
                std::abs(phaseSinSum[bin]) + std::abs(phaseCosSum[bin]) > synthesisFloor ? angles[bin] : 0.0f;
            const float alpha = phaseLockAmount;
            psi = (offset + synthPhase[t]) * alpha + (1.0f - alpha) * synthPhase[bin];
        }
        angles[bin] = psi;
    }
    vectormaths::sinCos(angles.data() + 1, sines.data() + 1, cosines.data() + 1, half - 1);

    for (int k = 1; k < half; ++k)
    {
        const auto bin = static_cast<size_t>(k);
        const float a = shiftedMagnitude[bin];
        const bool sounds = a > synthesisFloor;
        synthesisBuffer[2 * bin] = sounds ? cosines[bin] * a : 0.0f;
        synthesisBuffer[2 * bin + 1] = sounds ? sines[bin] * a : 0.0f;
    }

    fft->performRealOnlyInverseTransform(synthesisBuffer.data());

    // The gain is taken after the inverse transform, so energyOut measures the resynthesised
    // time-domain frame.
    const float g = energyNormGain();

    auto& overlapAdd = channel.overlapAdd;
    for (int i = 0; i < n; ++i)
    {
        const auto idx = static_cast<size_t>(i);
        overlapAdd[idx] += g * synthesisBuffer[idx] * window[idx] * window[idx];
    }

    // The first hop samples receive no contribution from any later frame, so each is finished: it
    // is divided by the summed squared window at its position and written out before the shift.
    for (int i = 0; i < hopSize; ++i)
        channel.write(overlapAdd[static_cast<size_t>(i)] / windowPowerSum[static_cast<size_t>(i)]);

    shiftLeft(overlapAdd, hopSize);
}

// Compares the energy of the frame windowed once with the output windowed twice, clamps the root
// ratio to 0.5 to 2 and raises it to energyNormExponent: input energy four times the output gives
// 2, which an exponent of 0.5 turns into about 1.41; two silent frames give 1.
float PitchShifter::energyNormGain() const noexcept
{
    double energyIn = 0.0;
    double energyOut = 0.0;
    for (int i = 0; i < fftSize; ++i)
    {
        const auto idx = static_cast<size_t>(i);
        const float w = window[idx];
        const float a = analysisFifo[idx] * w;
        const float b = synthesisBuffer[idx] * w * w;
        energyIn += static_cast<double>(a) * a;
        energyOut += static_cast<double>(b) * b;
    }

    float r = static_cast<float>(std::sqrt((energyIn + energyGuard) / (energyOut + energyGuard)));
    r = r < 0.5f ? 0.5f : std::min(r, 2.0f);
    return std::pow(r, energyNormExponent);
}
