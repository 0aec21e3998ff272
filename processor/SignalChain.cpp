#include "processor/BrindlemorrowAudioProcessor.h"
#include "processor/FilterSlots.h"

#include "dsp/VectorMaths.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
/** Decibels to a linear gain, in double, as every gain of the chain is formed. */
double gainFromDb(double db) noexcept
{
    return std::pow(10.0, db / 20.0);
}

constexpr int numCompressorBands = 5;

struct BandSettings
{
    double inputScale, attackMs, releaseMs, thresholdDb, ratio, kneeHalfWidthDb;
};

// Per band of the compressor: level trim ahead of the gain computer and its settings.
constexpr BandSettings compressorBands[numCompressorBands] = {
    {0.65, 15.0, 200.0, -6.5, 4.0, 10.0}, {1.1, 15.0, 200.0, -1.6, 4.0, 10.0},
    {1.0, 0.5, 10.0, 0.0, 4.9, 10.0},     {1.0, 0.5, 50.0, -3.1, 7.0, 10.0},
    {1.0, 15.0, 200.0, -11.8, 4.0, 14.0},
};

constexpr int firstCompressorGainSlot = 2;

// Relative room around a compressor output sample summed with the vector powers of ten: each power
// within powerOfTenTolerance of the scalar one, then the five products, four additions and the trim,
// each rounded on both sides; doubled for safety.
constexpr double compressorSumTolerance =
    2.0 * (vectormaths::powerOfTenTolerance + 16.0 * 1.1102230246251565e-16);

/** Whether every value within bound of value rounds to one and the same float. */
bool roundsToOneFloat(double value, double bound) noexcept
{
    if (!std::isfinite(value) || !std::isfinite(bound))
        return false;
    const float low = static_cast<float>(value - bound), high = static_cast<float>(value + bound);
    uint32_t lowBits, highBits;
    std::memcpy(&lowBits, &low, sizeof(low));
    std::memcpy(&highBits, &high, sizeof(high));
    return lowBits == highBits;
}
constexpr int voiceStartDelaySamples = 1024;
} // namespace

BrindlemorrowAudioProcessor::BlockChannels
BrindlemorrowAudioProcessor::channelsOf(const juce::AudioBuffer<float>& buffer) const noexcept
{
    // The framework always hands over at least as many channels as the buses hold; a buffer with fewer
    // (the double entry's channel-less block, or a host outside that rule) is processed over the
    // channels it has; the delay lines keep the buses' shape and fill a missing channel as delaySignal
    // says.
    const int busIns = getTotalNumInputChannels();
    return {busIns, juce::jmin(busIns, buffer.getNumChannels()),
            juce::jmin(getTotalNumOutputChannels(), buffer.getNumChannels())};
}

void BrindlemorrowAudioProcessor::runChain(juce::AudioBuffer<float>& buffer, Output output)
{
    const auto startTime = std::chrono::steady_clock::now();
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const auto channels = channelsOf(buffer);
    const int busIns = channels.busIns, ins = channels.ins, outs = channels.outs;
    const double hostSampleRate = getSampleRate();
    // The filters and the pitch smoothing work from the rate rounded to single precision.
    const float sampleRateF = static_cast<float>(hostSampleRate);
    const double sampleRate = static_cast<double>(sampleRateF);

    clearOutputOnlyChannels(buffer, channels);
    delaySignal(buffer, dryDelayBuffer, dryDelayWritePosition, delayedDryBuffer, busIns, numSamples);
    workBuffer.makeCopyOf(buffer, true);

    applyInputGain();
    replaceNonFiniteSamples(workBuffer);
    const float controlPitchHz = followPitch(ins, numSamples, sampleRateF);
    runDeEsser(outs, numSamples, sampleRate);
    runCompressor(outs, numSamples, sampleRate);
    runTopStage(outs, numSamples, sampleRate);

    delaySignal(workBuffer, delayBuffer, delayWritePosition, delayedProcessedBuffer, busIns, numSamples);
    steerVoices(controlPitchHz, numSamples, outs);
    mixOutput(buffer, busIns, outs, numSamples, output);

    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    cpuOverloaded.store(elapsed > 0.95 * numSamples / hostSampleRate, std::memory_order_relaxed);
}

void BrindlemorrowAudioProcessor::clearOutputOnlyChannels(juce::AudioBuffer<float>& buffer,
                                                          const BlockChannels& channels) noexcept
{
    for (int c = channels.ins; c < channels.outs; ++c)
        buffer.clear(c, 0, buffer.getNumSamples());
}

void BrindlemorrowAudioProcessor::replaceNonFiniteSamples(juce::AudioBuffer<float>& work) noexcept
{
    // One NaN or infinity reaching the crossover or the pitch pre-filter would stay in their
    // histories until the next preparation; the processed path reads such samples as silence. This
    // runs after the input gain, which can carry a huge finite sample past the float range.
    if (work.hasBeenCleared())
        return;
    for (int c = 0; c < work.getNumChannels(); ++c)
    {
        float* samples = work.getWritePointer(c);
        for (int i = 0; i < work.getNumSamples(); ++i)
            if (!std::isfinite(samples[i]))
                samples[i] = 0.0f;
    }
}

void BrindlemorrowAudioProcessor::applyInputGain() noexcept
{
    const double input = inputParam->load();
    workBuffer.applyGain(static_cast<float>(gainFromDb(input * 12.0 - 6.0)));
}

float BrindlemorrowAudioProcessor::followPitch(int ins, int numSamples, float sampleRateF) noexcept
{
    if (ins > 0)
    {
        if (static_cast<int>(detectorInput.size()) < numSamples)
            detectorInput.resize(
                static_cast<size_t>(numSamples)); // within the capacity reserved in preparation
        preFilter.process(workBuffer.getReadPointer(0), detectorInput.data(), numSamples);
        detectedPitchHz = pitchDetector.process(detectorInput.data(), numSamples);
    }

    const float pitch = detectedPitchHz;
    if (pitch > 0.0f)
    {
        const float pitchFollow = pitchFollowParam != nullptr ? pitchFollowParam->load() : 0.3f;
        const float timeConstant = (pitchFollow * 77.0f + 3.0f) * 0.001f;
        const float blockDuration = sampleRateF > 0.0f ? static_cast<float>(numSamples) / sampleRateF : 0.0f;
        const float coefficient =
            timeConstant > 1e-6f && blockDuration > 0.0f ? std::exp(-blockDuration / timeConstant) : 0.0f;

        if (!hasPitch || coefficient <= 1e-5f)
        {
            smoothedPitchHz = pitch;
            hasPitch = true;
        }
        else
        {
            smoothedPitchHz = (1.0f - coefficient) * pitch + coefficient * smoothedPitchHz;
        }
        return smoothedPitchHz;
    }
    return hasPitch ? smoothedPitchHz : pitch;
}

void BrindlemorrowAudioProcessor::runDeEsser(int outs, int numSamples, double sampleRate) noexcept
{
    const double deess = deessParam->load();
    const double detectorBoostDb = static_cast<float>(deess * 60.0);

    double largestReduction = 0.0;
    for (int c = 0; c < outs; ++c)
    {
        float* samples = workBuffer.getWritePointer(juce::jmin(c, workBuffer.getNumChannels() - 1));
        designPeakFilter(0, c, sampleRate, 9300.0, detectorBoostDb, 0.2);
        designPeakFilter(1, c, sampleRate, 12000.0, detectorBoostDb, 0.3);

        double reductionSum = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            const double x = samples[i];
            const double detected9k = processBiquadSample(0, c, x);
            const double detected12k = processBiquadSample(1, c, x);
            // The gain computers' gained samples go unused here, so only their gain step runs.
            const double reduction9k =
                -smoothGainDb(0, c, detected9k, sampleRate, 0.01, 30.0, 0.0, 100.0, 1.0);
            const double reduction12k =
                -smoothGainDb(1, c, detected12k, sampleRate, 0.01, 30.0, 0.0, 100.0, 1.0);

            // The cuts follow their detectors sample by sample; the 12 kHz cut goes three times as deep.
            designPeakFilter(2, c, sampleRate, 9300.0, -reduction9k, 0.2);
            designPeakFilter(3, c, sampleRate, 12000.0, -3.0 * reduction12k, 0.2);
            samples[i] = static_cast<float>(processBiquadSample(3, c, processBiquadSample(2, c, x)));
            reductionSum += (reduction9k + reduction12k) * 0.5;
        }
        if (numSamples > 0)
            largestReduction = juce::jmax(largestReduction, reductionSum / numSamples);
    }
    deEssReductionDb.store(largestReduction, std::memory_order_relaxed);
}

void BrindlemorrowAudioProcessor::runCompressor(int outs, int numSamples, double sampleRate) noexcept
{
    const float comp = compParam->load();
    const double drive = gainFromDb(static_cast<double>(comp * 20.0f));
    const double trim = gainFromDb(-static_cast<double>(comp * 14.0f));

    splitter.process(workBuffer, bandBuffers[0], bandBuffers[1], bandBuffers[2], bandBuffers[3],
                     bandBuffers[4]);

    // The five gain computers run a chunk of samples at a time, and their gains' powers of ten come an
    // array at a time through the vector library. Those may differ from the scalar pow in the last
    // place, so an output sample is kept only when its rounding to float is beyond doubt: every value
    // within a bound of the sum, wide enough to hold the sum the scalar pow gives, rounds to the same
    // float. Any other sample is summed again with the scalar pow, so every output is as before.
    constexpr int chunk = 64;
    double scaled[numCompressorBands][chunk], gainsDb[numCompressorBands][chunk],
        powers[numCompressorBands][chunk];
    double largestMeanReduction = 0.0;
    for (int c = 0; c < outs; ++c)
    {
        const int channel = juce::jmin(c, workBuffer.getNumChannels() - 1);
        float* samples = workBuffer.getWritePointer(channel);
        for (int start = 0; start < numSamples; start += chunk)
        {
            const int count = juce::jmin(chunk, numSamples - start);
            for (int k = 0; k < numCompressorBands; ++k)
            {
                const auto& band = compressorBands[k];
                const float* input = bandBuffers[static_cast<size_t>(k)].getReadPointer(channel, start);
                for (int i = 0; i < count; ++i)
                {
                    scaled[k][i] = static_cast<double>(input[i]) * drive * band.inputScale;
                    gainsDb[k][i] =
                        smoothGainDb(firstCompressorGainSlot + k, c, scaled[k][i], sampleRate, band.attackMs,
                                     band.releaseMs, band.thresholdDb, band.ratio, band.kneeHalfWidthDb);
                    powers[k][i] = gainsDb[k][i] / 20.0;
                }
                vectormaths::powerOfTen(powers[k], powers[k], count);
                for (int i = 0; i < count; ++i)
                    if (std::abs(gainsDb[k][i] / 20.0) < filterslots::powerIsOneBelow)
                        powers[k][i] = 1.0; // exactly as the scalar path takes it
            }

            for (int i = 0; i < count; ++i)
            {
                double sum = 0.0, reductions = 0.0, magnitude = 0.0;
                for (int k = 0; k < numCompressorBands; ++k)
                {
                    const double gained = scaled[k][i] * powers[k][i];
                    sum += gained;
                    magnitude += std::abs(gained);
                    reductions += -gainsDb[k][i];
                }
                double value = sum * trim;
                if (!roundsToOneFloat(value, (trim * magnitude + std::abs(value)) * compressorSumTolerance))
                {
                    sum = 0.0;
                    for (int k = 0; k < numCompressorBands; ++k)
                        sum += scaled[k][i] * filterslots::powerOfTen(gainsDb[k][i] / 20.0);
                    value = sum * trim;
                }
                samples[start + i] = static_cast<float>(value);
                largestMeanReduction = juce::jmax(largestMeanReduction, 0.2 * reductions);
            }
        }
    }
    compReductionDb.store(largestMeanReduction, std::memory_order_relaxed);
}

void BrindlemorrowAudioProcessor::runTopStage(int outs, int numSamples, double sampleRate) noexcept
{
    const double top = topParam->load();
    const double gainDb = static_cast<float>(top * 20.0 - 10.0);

    for (int c = 0; c < outs; ++c)
    {
        float* samples = workBuffer.getWritePointer(juce::jmin(c, workBuffer.getNumChannels() - 1));
        designPeakFilter(4, c, sampleRate, 6000.0, gainDb, 0.5);
        designPeakFilter(5, c, sampleRate, 14000.0, 0.8 * gainDb, 0.5);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = static_cast<float>(processBiquadSample(5, c, processBiquadSample(4, c, samples[i])));
    }
}

void BrindlemorrowAudioProcessor::delaySignal(const juce::AudioBuffer<float>& source,
                                              juce::AudioBuffer<float>& line, int& writePosition,
                                              juce::AudioBuffer<float>& delayed, int ins,
                                              int numSamples) noexcept
{
    const int channels = juce::jmax(1, ins);
    if (line.getNumChannels() != channels || line.getNumSamples() < delaySamples + numSamples)
    {
        // Only a block outside the prepared contract gets here; rebuilding beats writing out of range.
        line.setSize(channels, delaySamples + numSamples, false, false, false);
        line.clear();
        writePosition = 0;
    }
    delayed.setSize(channels, numSamples, false, false, true);

    const int length = line.getNumSamples();
    const int sourceChannels = source.getNumChannels();
    const int start = writePosition;
    for (int j = 0; j < channels; ++j)
    {
        const float* input =
            sourceChannels > 0 ? source.getReadPointer(juce::jmin(j, sourceChannels - 1)) : nullptr;
        float* samples = line.getWritePointer(j);
        float* output = delayed.getWritePointer(j);
        writePosition = start;
        for (int i = 0; i < numSamples; ++i)
        {
            samples[writePosition] = input != nullptr ? input[i] : 0.0f;
            const int readPosition = writePosition >= delaySamples ? writePosition - delaySamples
                                                                   : writePosition - delaySamples + length;
            output[i] = samples[readPosition];
            if (++writePosition == length)
                writePosition = 0;
        }
    }
}

void BrindlemorrowAudioProcessor::steerVoices(float controlPitchHz, int numSamples, int outs) noexcept
{
    voiceBuffer.setSize(outs, numSamples, false, false, true);
    voiceBuffer.clear();

    int note = -1;
    if (controlPitchHz > 0.0f)
    {
        const double exact = 69.0 + 12.0 * std::log2(static_cast<double>(controlPitchHz) / 440.0);
        note = juce::jlimit(0, 127, static_cast<int>(std::nearbyint(exact))); // ties to even
    }

    if (note < 0)
    {
        for (auto& voice : voices)
            if (voice.active && !voice.releasing)
            {
                voice.following = false;
                voice.releasing = true;
                voice.releaseRemaining = voice.releaseSamples;
            }
    }
    else
    {
        auto& lead = voices[0];
        if (!lead.active)
        {
            lead.following = true;
            lead.active = true;
            lead.midiNote = note;
            lead.releaseRemaining = 0;
            lead.gain = 0.0f;
            lead.attacking = false;
            lead.releasing = false;
            lead.waitingForSignal = true;
            lead.attackRemaining = lead.attackSamples;
            lead.startDelay = voiceStartDelaySamples;
            if (pitchShifter.numChannels > 0)
                pitchShifter.voiceChannels[0].reset();
        }
        else
        {
            lead.midiNote = note;
        }

        // Only the first voice is ever started; any other found running is switched off at once.
        for (size_t i = 1; i < voices.size(); ++i)
        {
            auto& voice = voices[i];
            if (!voice.active)
                continue;
            voice.following = voice.active = voice.attacking = voice.releasing = voice.waitingForSignal =
                false;
            voice.attackRemaining = voice.releaseRemaining = voice.startDelay = 0;
            voice.gain = 0.0f;
            voice.shiftSemitones = 0.0f;
            if (static_cast<int>(i) < pitchShifter.numChannels)
                pitchShifter.voiceChannels[i].reset();
        }
    }

    if (numSamples <= 0)
        return;

    if (controlPitchHz >= 50.0f && controlPitchHz <= 4000.0f)
        for (auto& voice : voices)
            if (voice.active && voice.following)
            {
                const float noteHz = static_cast<float>(440.0 * std::pow(2.0, (voice.midiNote - 69) / 12.0));
                voice.shiftSemitones = 12.0f * std::log2(noteHz / controlPitchHz);
            }

    pitchShifter.process(workBuffer, voiceBuffer, voices, numSamples);
}

void BrindlemorrowAudioProcessor::mixOutput(juce::AudioBuffer<float>& buffer, int ins, int outs,
                                            int numSamples, Output output) noexcept
{
    const double mainValue = mainParam->load();
    const float outputGain = static_cast<float>(gainFromDb(mainValue * 12.0 - 6.0));
    const float unison = unisonParam->load();

    buffer.clear();
    enableSmoother.setTargetValue(enableParam->load() > 0.5f ? 1.0f : 0.0f);

    const int lastDelayChannel = juce::jmax(1, ins) - 1;
    for (int i = 0; i < numSamples; ++i)
        crossfadeGains[static_cast<size_t>(i)] = enableSmoother.getNextValue();

    for (int c = 0; c < outs; ++c)
    {
        // An output takes the input channel of its own index, the last one where there are fewer: a mono
        // input feeds every output.
        const int k = juce::jmin(c, lastDelayChannel);
        const float* dry = delayedDryBuffer.getReadPointer(k);
        float* out = buffer.getWritePointer(c);
        if (output == Output::delayedDryInput)
        {
            std::copy_n(dry, numSamples, out);
            continue;
        }
        const float* delayed = delayedProcessedBuffer.getReadPointer(k);
        const float* voice = voiceBuffer.getReadPointer(c);
        for (int i = 0; i < numSamples; ++i)
        {
            const float enable = crossfadeGains[static_cast<size_t>(i)];
            out[i] = ((unison * voice[i] + delayed[i]) * outputGain - dry[i]) * enable + dry[i];
        }
    }
}
