/*
 * Loads each built plug-in binary listed in formats through the host library and checks what a
 * host sees: its identity, the order and defaults of its parameters, its fixed latency, the bus
 * layouts it accepts, that float and double rendering agree, that state survives a round trip,
 * that instances stay independent and how big its editor is. Some tests run the separate host tool
 * as a child process instead, for raw VST 2 hosting, rendering to a file and opening the editor
 * window. The fixture's load only records a failure with the loader's error text, so each test
 * asserts a non-null plug-in before using it. settle is called after parameter or state changes so
 * that values are read back only once queued messages have been handled.
 */
#include "PluginHost.h"
#include "support/WavTestFiles.h"
#include "support/PluginFormats.h"

#include <gtest/gtest.h>

namespace
{
using integration::Format;
using integration::formats;

class PluginFormat : public testing::TestWithParam<Format>
{
protected:
    // Loads the current row's binary at the given rate and block size. gtest's ASSERT macros can
    // only be used in functions returning void, so this uses the non-fatal EXPECT and each caller
    // repeats the check as an ASSERT.
    std::unique_ptr<juce::AudioPluginInstance> load(double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto plugin = brindlehost::loadPlugin(juce::File(GetParam().path), rate, block, error);
        EXPECT_NE(plugin, nullptr) << error;
        return plugin;
    }

    // The VST3 host hears of latency and parameter changes through queued messages.
    static void settle() { brindlehost::pumpMessages(100); }
};

// A 0.4-amplitude sine at 330 Hz in which each channel's phase is shifted by its index in radians,
// so the two channels differ; at 48 kHz one period lasts about 145.5 samples.
juce::AudioBuffer<float> tone(int channels, int samples, double rate)
{
    juce::AudioBuffer<float> b(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample(c, i,
                        static_cast<float>(0.4 * std::sin(2.0 * 3.14159265358979 * 330.0 * i / rate + c)));
    return b;
}
} // namespace

TEST_P(PluginFormat, AnnouncesItsIdentity)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    const auto d = plugin->getPluginDescription();
    EXPECT_EQ(d.name, "Brindlemorrow");
    EXPECT_EQ(d.manufacturerName, "VELKO-AUDIO");
    EXPECT_TRUE(d.version.startsWith("1.0.0"));
    EXPECT_FALSE(d.isInstrument);
    EXPECT_FALSE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    EXPECT_EQ(plugin->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(plugin->supportsDoublePrecisionProcessing());
    // The category string depends on the wrapper; only the VST 2 description is also checked for
    // its four-character id, packed big-endian into an int.
    if (GetParam().isVst3)
        EXPECT_EQ(d.category, "Fx");
    else
    {
        EXPECT_EQ(d.category, "Effect");
        EXPECT_EQ(d.uniqueId, static_cast<int>(juce::ByteOrder::bigEndianInt("Qm3R")));
    }

    // Two inputs and two outputs are expected in the default layout of both formats.
    EXPECT_EQ(plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ(plugin->getTotalNumOutputChannels(), 2);
}

TEST_P(PluginFormat, ListsTheEightParametersInOrder)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    const char* names[] = {"Enable", "De-Esser", "MBComp", "Top", "Pitch Follow Speed",
                           "Input",  "Main",     "Unison"};
    // Normalised values in [0, 1], as getValue returns them.
    const float defaults[] = {1.0f, 0.0f, 0.0f, 0.5f, 0.3f, 0.5f, 0.5f, 0.5f};

    auto& parameters = plugin->getParameters();
    // The VST3 wrapper adds a bypass parameter of its own after ours.
    ASSERT_EQ(parameters.size(), GetParam().isVst3 ? 9 : 8);
    // Only the first eight are compared, so the VST3 wrapper's trailing bypass parameter is left
    // out.
    for (int i = 0; i < 8; ++i)
    {
        // The 64-character limit is above the longest name ("Pitch Follow Speed", 18 characters),
        // so no name gets shortened.
        EXPECT_EQ(parameters[i]->getName(64), names[i]);
        EXPECT_NEAR(parameters[i]->getValue(), defaults[i], 1e-6f) << names[i];
    }
}

TEST_P(PluginFormat, ReportsTheFixedLatency)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    // A VST 2 host may read the latency only from the effect record it gets at load time.
    if (!GetParam().isVst3)
    {
        EXPECT_EQ(plugin->getLatencySamples(), 1024);
    }
    // Both formats must report the 1024 samples, about 21.3 ms at 48 kHz, once they are prepared;
    // releaseResources then undoes the preparation.
    plugin->prepareToPlay(48000.0, 512);
    EXPECT_EQ(brindlehost::preparedLatency(*plugin), 1024);
    plugin->releaseResources();
}

TEST_P(PluginFormat, AcceptsMonoOrStereoOutputOnly)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    using Set = juce::AudioChannelSet;
    // One layout with the answer expected from each format. Of the six cases, five are accepted by
    // the VST3 and three by the VST 2.
    struct Case
    {
        Set in, out;
        bool acceptedByVst3, acceptedByVst2;
    };
    // The VST 2 has the two input pins of its default layout, and no wider input.
    const Case cases[] = {
        {Set::stereo(), Set::stereo(), true, true},       {Set::mono(), Set::stereo(), true, true},
        {Set::stereo(), Set::mono(), true, true},         {Set::create5point1(), Set::stereo(), true, false},
        {Set::create5point1(), Set::mono(), true, false}, {Set::stereo(), Set::create5point1(), false, false},
    };
    // Each case builds a single input bus and a single output bus; the failure message names the
    // layout that was checked.
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(plugin->checkBusesLayoutSupported(layout),
                  GetParam().isVst3 ? c.acceptedByVst3 : c.acceptedByVst2)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// The tool's output is compared as a whole, so both the order and the wording of its lines count.
// The exit code is checked first, so that a crash shows what the tool printed.
TEST(Vst2Host, SeesTwoInputPinsAndTheBusRuleForTheOffersThesePinsCarry)
{
    // Loaded directly, as a host built on Debian's fst headers loads it: what such a host offers is what
    // the plug-in reads, and an arrangement it accepts is the one it reports back.
    const auto run = integration::runHostTool({"vst2-arrangements", BRINDLEMORROW_VST2_PATH}, 60);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "pins: 2 in, 2 out\n"
                          "5.1 -> stereo: refused\n"
                          "5.1 -> mono: refused\n"
                          "stereo -> stereo: accepted, reads back stereo -> stereo\n"
                          "mono -> stereo: accepted, reads back mono -> stereo\n"
                          "stereo -> mono: accepted, reads back stereo -> mono\n"
                          "stereo surround -> stereo: accepted, reads back stereo surround -> stereo\n"
                          "none -> stereo: accepted, reads back none -> stereo\n"
                          "stereo -> 5.1: refused\n");
}

TEST(Vst2Host, AnnouncingNoOrTooSmallABlockSizeStillGivesTheChainInTime)
{
    // A host that announces no block size, or a smaller one than it sends, and then sends blocks:
    // through the host tool's raw VST 2 host (JUCE's own hosting never announces less than 16), the
    // output is what a proper announcement gives, the click 1024 samples late. Without the voice the
    // output does not depend on how blocks are cut.
    const juce::TemporaryFile in(".wav"), announced(".wav"), understated(".wav");
    // A single click at sample 3000 on both channels of a 16384-sample buffer, so where it comes
    // out shows the delay.
    juce::AudioBuffer<float> click(2, 16384);
    click.clear();
    click.setSample(0, 3000, 0.5f);
    click.setSample(1, 3000, 0.5f);
    ASSERT_TRUE(testsupport::writeWav(in.getFile(), click, 48000.0).wasOk());

    // Renders the input file through the raw VST 2 host with unison at 0, which turns the voice
    // off so the output does not depend on block boundaries.
    const auto render = [&](const juce::TemporaryFile& out, int block, int announcement)
    {
        const auto run = integration::runHostTool(
            {"render", BRINDLEMORROW_VST2_PATH, "--in", in.getFile().getFullPathName(), "--out",
             out.getFile().getFullPathName(), "--block", juce::String(block), "--param", "unison=0",
             "--raw-vst2", "--announced-block", juce::String(announcement)},
            60);
        EXPECT_EQ(run.exitCode, 0) << run.output;
    };
    // 700 does not divide 16384, so the last block is a partial one. The reference render
    // announces the true block size.
    for (const int block : {64, 700, 4096})
    {
        render(announced, block, block);
        double rate = 0.0;
        juce::AudioBuffer<float> expected, output;
        ASSERT_TRUE(testsupport::readWav(announced.getFile(), expected, rate).wasOk());
        for (const int announcement : {0, 256})
        {
            // An announcement only counts as too small when it is below the block size. For block
            // 64 the announcement 256 is skipped, which leaves five understated renders in all.
            if (announcement >= block)
                continue;
            render(understated, block, announcement);
            ASSERT_TRUE(testsupport::readWav(understated.getFile(), output, rate).wasOk());
            // The render runs on until the plug-in's latency has come out.
            const int length = click.getNumSamples() + 1024;
            // 16384 + 1024 = 17408 samples.
            ASSERT_EQ(output.getNumSamples(), length) << block;
            for (int c = 0; c < 2; ++c)
            {
                // Copying into vectors compares every sample exactly, bit for bit.
                EXPECT_EQ(std::vector<float>(output.getReadPointer(c), output.getReadPointer(c) + length),
                          std::vector<float>(expected.getReadPointer(c), expected.getReadPointer(c) + length))
                    << block << " announced as " << announcement;
                // Finds the first non-zero sample; with a 1024-sample latency the click must land
                // at 4024.
                int first = 0;
                while (first < output.getNumSamples() && output.getSample(c, first) == 0.0f)
                    ++first;
                EXPECT_EQ(first, 3000 + 1024) << block << " announced as " << announcement;
            }
        }
    }
}

TEST_P(PluginFormat, FloatAndDoubleProcessingAgree)
{
    // Half a second of tone: 24000 samples.
    const auto input = tone(2, 48000 / 2, 48000.0);
    brindlehost::RenderOptions options;
    options.blockSize = 256;

    // Each precision gets a fresh instance, so nothing left over from the float render reaches the
    // double one.
    auto single = load(48000.0, 256);
    ASSERT_NE(single, nullptr);
    const auto a = brindlehost::render(*single, input, options);

    options.doublePrecision = true;
    auto wide = load(48000.0, 256);
    ASSERT_NE(wide, nullptr);
    const auto b = brindlehost::render(*wide, input, options);

    ASSERT_EQ(a.getNumSamples(), input.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            ASSERT_TRUE(std::isfinite(a.getSample(c, i)));
            // Exact equality; ASSERT stops at the first mismatch instead of reporting thousands of
            // them.
            ASSERT_EQ(a.getSample(c, i), b.getSample(c, i)) << c << " " << i;
        }
}

TEST_P(PluginFormat, StateSurvivesTheHostRoundTrip)
{
    auto source = load();
    ASSERT_NE(source, nullptr);
    // Five parameters are moved away from their defaults. "comp" is left alone so the test can
    // check that an untouched parameter keeps its default of 0 after the restore.
    const std::pair<const char*, float> chosen[] = {
        {"enable", 0.0f}, {"deess", 0.25f}, {"top", 0.8f}, {"pitchfollow", 0.9f}, {"unison", 0.125f}};
    for (const auto& [id, value] : chosen)
        ASSERT_TRUE(brindlehost::setParameter(*source, id, value));
    settle();
    juce::MemoryBlock state;
    source->getStateInformation(state);

    auto target = load();
    ASSERT_NE(target, nullptr);
    // The host API takes the size as an int.
    target->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    settle();
    for (const auto& [id, value] : chosen)
        EXPECT_NEAR(brindlehost::getParameter(*target, id), value, 1e-6f) << id;
    EXPECT_NEAR(brindlehost::getParameter(*target, "comp"), 0.0f, 1e-6f);

    // Junk handed back by a host changes nothing.
    const char junk[] = "VC2!\x05\x00\x00\x00<oops";
    // sizeof counts the whole array, including its embedded zero bytes and the terminator, so
    // every byte is handed to the plug-in.
    target->setStateInformation(junk, sizeof(junk));
    settle();
    for (const auto& [id, value] : chosen)
        EXPECT_NEAR(brindlehost::getParameter(*target, id), value, 1e-6f) << id;
}

TEST_P(PluginFormat, TwoInstancesAreIndependent)
{
    // Both instances exist at the same time before either is changed, so any shared state would
    // show up as one value overwriting the other.
    auto first = load();
    auto second = load();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    brindlehost::setParameter(*first, "top", 0.9f);
    brindlehost::setParameter(*second, "top", 0.1f);
    settle();

    const auto input = tone(2, 4096, 48000.0);
    brindlehost::RenderOptions options;
    // Default render options. The parameters are read back after both renders to show that
    // rendering one instance did not disturb the other.
    const auto a = brindlehost::render(*first, input, options);
    const auto b = brindlehost::render(*second, input, options);
    EXPECT_EQ(a.getNumSamples(), 4096);
    EXPECT_EQ(b.getNumSamples(), 4096);
    EXPECT_NEAR(brindlehost::getParameter(*first, "top"), 0.9f, 1e-6f);
    EXPECT_NEAR(brindlehost::getParameter(*second, "top"), 0.1f, 1e-6f);
}

// One instantiation per formats row, with each test name suffixed by the row's name.
INSTANTIATE_TEST_SUITE_P(Binaries, PluginFormat, testing::ValuesIn(formats),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HostTool, RendersTheDemoThroughThePlugin)
{
    const auto out = juce::File::createTempFile(".wav");
    juce::ChildProcess tool;
    // The expected length below is 48000 samples plus the 1024 latency samples that the render
    // runs on for.
    ASSERT_TRUE(tool.start(juce::StringArray{BRINDLEHOST_PATH, "render", BRINDLEMORROW_VST3_PATH, "--demo",
                                             "1", "--out", out.getFullPathName(), "--block", "128"}));
    const auto text = tool.readAllProcessOutput();
    EXPECT_EQ(tool.getExitCode(), 0u) << text;

    double rate = 0.0;
    juce::AudioBuffer<float> rendered;
    ASSERT_TRUE(testsupport::readWav(out, rendered, rate).wasOk());
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(rendered.getNumSamples(), 48000 + 1024);
    EXPECT_EQ(rendered.getNumChannels(), 2);
    out.deleteFile();
}

TEST(HostTool, OpensTheEditorInAWindowAndReportsItsSize)
{
    // Both binaries go through the tool's editor command. Only stdout is captured, so the text
    // must match exactly, newline included.
    for (const auto* plugin : {BRINDLEMORROW_VST3_PATH, BRINDLEMORROW_VST2_PATH})
    {
        juce::ChildProcess tool;
        ASSERT_TRUE(tool.start(juce::StringArray{BRINDLEHOST_PATH, "editor", plugin},
                               juce::ChildProcess::wantStdOut));
        const auto text = tool.readAllProcessOutput();
        EXPECT_EQ(tool.getExitCode(), 0u) << plugin << "\n" << text;
        EXPECT_EQ(text, "editor: 736 x 474, shown\n") << plugin;
    }
}

TEST_P(PluginFormat, OpensItsEditorInAWindow)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->hasEditor());

    // The second round checks that an editor can be created again after the first one has been
    // deleted by its unique_ptr.
    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->setVisible(true);
        editor->addToDesktop(0);
        // Pumping messages gives the window time to show and settle at its size before the size is
        // read.
        brindlehost::pumpMessages(200);
        EXPECT_EQ(editor->getWidth(), 736) << round;
        EXPECT_EQ(editor->getHeight(), 474) << round;
        // The editor is taken off the desktop before the unique_ptr deletes it at the end of the
        // round.
        editor->removeFromDesktop();
    }
}
