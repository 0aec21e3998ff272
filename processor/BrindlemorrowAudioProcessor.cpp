#include "processor/BrindlemorrowAudioProcessor.h"

#include "editor/BrindlemorrowAudioProcessorEditor.h"
#include "processor/ParameterLayout.h"

namespace
{
constexpr int processedPathDelaySamples = 1024;

// What the chain is sized for when a host prepares it for no samples at all: a common host block
// length. Longer blocks then run as pieces of it, like any block longer than the prepared size.
constexpr int blockSizeWhenNoneGiven = 512;

void updateThreadProc(BrindlemorrowAudioProcessor* processor)
{
    processor->checkForUpdate();
}
} // namespace

BrindlemorrowAudioProcessor::BrindlemorrowAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "Parameters", makeParameterLayout())
{
    enableParam = apvts.getRawParameterValue("enable");
    deessParam = apvts.getRawParameterValue("deess");
    compParam = apvts.getRawParameterValue("comp");
    topParam = apvts.getRawParameterValue("top");
    pitchFollowParam = apvts.getRawParameterValue("pitchfollow");
    inputParam = apvts.getRawParameterValue("input");
    mainParam = apvts.getRawParameterValue("main");
    unisonParam = apvts.getRawParameterValue("unison");
    jassert(enableParam != nullptr && deessParam != nullptr && compParam != nullptr && topParam != nullptr &&
            inputParam != nullptr && mainParam != nullptr && unisonParam != nullptr);

    voices.resize(2);

    smoothedPitchHz = detectedPitchHz;
    hasPitch = false;

    // A VST 2 host learns the latency from the effect record, which the wrapper fills in when it
    // creates it; the later latency-changed message has no agreed code in the VST 2 headers used here,
    // so such a host might never hear of it. Stating the fixed latency up front lets it see 1024 from
    // the start. Other formats get the latency notice from the first preparation.
    if (wrapperType == wrapperType_VST)
        setLatencySamples(processedPathDelaySamples);

    startBackgroundThreads();
}

BrindlemorrowAudioProcessor::~BrindlemorrowAudioProcessor()
{
    // The running check holds a pointer to this object, so it must end before any member goes.
    if (updateThread.joinable())
        updateThread.join();
}

void BrindlemorrowAudioProcessor::startBackgroundThreads()
{
    bool expected = false;
    if (!threadsStarted.compare_exchange_strong(expected, true))
        return;

    updateThread = std::thread(updateThreadProc, this);
}

const juce::String BrindlemorrowAudioProcessor::getName() const
{
    return "Brindlemorrow";
}

void BrindlemorrowAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int maxBlock =
        maximumExpectedSamplesPerBlock > 0 ? maximumExpectedSamplesPerBlock : blockSizeWhenNoneGiven;
    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();
    const int channels = juce::jmax(ins, outs);

    scratchBuffer.setSize(channels, maxBlock, false, false, true);
    scratchBuffer.clear();

    pitchDetector.prepare(sampleRate);
    preFilter.prepare(sampleRate);
    for (auto& voice : voices)
        voice.prepare(sampleRate, maxBlock);
    pitchShifter.prepare(sampleRate, maxBlock);

    delaySamples = processedPathDelaySamples;
    if (getLatencySamples() != delaySamples)
        setLatencySamples(delaySamples);

    for (auto* line : {&delayBuffer, &dryDelayBuffer})
    {
        line->setSize(juce::jmax(1, ins), juce::jmax(1, delaySamples + maxBlock), false, false, false);
        line->clear();
    }
    delayWritePosition = 0;
    dryDelayWritePosition = 0;

    detectedPitchHz = 261.63f;
    smoothedPitchHz = detectedPitchHz;
    hasPitch = false;

    filterSlots = BiquadSlotTable{};
    splitter.prepare(sampleRate, channels, maxBlock);

    for (auto& band : bandBuffers)
        band.setSize(channels, maxBlock, false, false, true);

    enableSmoother.reset(sampleRate, 0.01);
    enableSmoother.setCurrentAndTargetValue(0.0f);

    // The chain's per-block work buffers, sized here so that processing never allocates.
    workBuffer.setSize(channels, maxBlock, false, false, true);
    delayedDryBuffer.setSize(juce::jmax(1, ins), maxBlock, false, false, true);
    delayedProcessedBuffer.setSize(juce::jmax(1, ins), maxBlock, false, false, true);
    voiceBuffer.setSize(outs, maxBlock, false, false, true);
    detectorInput.reserve(static_cast<size_t>(maxBlock));
    crossfadeGains.resize(static_cast<size_t>(maxBlock));
    preparedBlockSize = maxBlock;
}

void BrindlemorrowAudioProcessor::releaseResources() {}

template <typename Sample, typename Step>
void BrindlemorrowAudioProcessor::inPreparedPieces(juce::AudioBuffer<Sample>& buffer, Step&& step)
{
    // Some hosts send a block longer than the size they prepared; every buffer of the chain is sized for
    // the prepared length, so such a block runs as consecutive pieces of at most that length.
    const int numSamples = buffer.getNumSamples();
    if (numSamples <= preparedBlockSize || preparedBlockSize <= 0)
    {
        step(buffer);
        return;
    }
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        juce::AudioBuffer<Sample> piece(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        juce::jmin(preparedBlockSize, numSamples - start));
        step(piece);
    }
}

void BrindlemorrowAudioProcessor::processBlockInternal(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    inPreparedPieces(buffer, [this](juce::AudioBuffer<float>& piece) { runChain(piece, Output::processed); });
}

void BrindlemorrowAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    inPreparedPieces(buffer,
                     [this](juce::AudioBuffer<float>& piece) { runChain(piece, Output::delayedDryInput); });
}

template <typename Step>
void BrindlemorrowAudioProcessor::processThroughScratch(juce::AudioBuffer<double>& buffer, Step&& step)
{
    // Pieces of at most the prepared length keep the conversion within the scratch buffer's allocation.
    // Each sample becomes the nearest float and comes back widened exactly; the piece keeps its shape,
    // so copying back into it reshapes nothing.
    inPreparedPieces(buffer,
                     [&](juce::AudioBuffer<double>& piece)
                     {
                         scratchBuffer.makeCopyOf(piece, true);
                         step(scratchBuffer);
                         piece.makeCopyOf(scratchBuffer, true);
                     });
}

void BrindlemorrowAudioProcessor::processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    processThroughScratch(buffer,
                          [&](juce::AudioBuffer<float>& block) { processBlockInternal(block, midi); });
}

void BrindlemorrowAudioProcessor::processBlockBypassed(juce::AudioBuffer<double>& buffer,
                                                       juce::MidiBuffer& midi)
{
    processThroughScratch(buffer, [&](juce::AudioBuffer<float>& block)
                          { BrindlemorrowAudioProcessor::processBlockBypassed(block, midi); });
}

void BrindlemorrowAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlockInternal(buffer, midi);
}

bool BrindlemorrowAudioProcessor::supportsDoublePrecisionProcessing() const
{
    return true;
}

double BrindlemorrowAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool BrindlemorrowAudioProcessor::acceptsMidi() const
{
    return false;
}

bool BrindlemorrowAudioProcessor::producesMidi() const
{
    return false;
}

bool BrindlemorrowAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* BrindlemorrowAudioProcessor::createEditor()
{
    return new BrindlemorrowAudioProcessorEditor(*this);
}

bool BrindlemorrowAudioProcessor::hasEditor() const
{
    return true;
}

int BrindlemorrowAudioProcessor::getNumPrograms()
{
    return 1;
}

int BrindlemorrowAudioProcessor::getCurrentProgram()
{
    return 0;
}

void BrindlemorrowAudioProcessor::setCurrentProgram(int) {}

const juce::String BrindlemorrowAudioProcessor::getProgramName(int)
{
    return {};
}

void BrindlemorrowAudioProcessor::changeProgramName(int, const juce::String&) {}

bool BrindlemorrowAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    // JUCE's VST 2 wrapper announces as many input pins as the widest input accepted here, and sizes
    // its table of the host's channel pointers by that count once, when it is created: an input wider
    // than the announced pins would run past it. So a VST 2 host sees the two pins of the default
    // layout, and no wider input is taken.
    constexpr int vst2InputPins = 2;
    return wrapperType != wrapperType_VST || layouts.getMainInputChannels() <= vst2InputPins;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BrindlemorrowAudioProcessor();
}
