// The Windows x64 build (tools/windows/build.sh) checked under Wine: the Windows host tool loads the
// Windows VST3 and VST 2 DLLs, and what they report, save and render is held against this machine's
// Linux build of the same sources, loaded here in-process.

#include "PluginHost.h"
#include "RawVst2Host.h"
#include "support/Spectrum.h"
#include "support/WavTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace
{
struct Format
{
    const char* name;
    const char* windowsPlugin; // inside the Windows build directory
    const char* linuxPlugin;
};

void PrintTo(const Format& format, std::ostream* os)
{
    *os << format.name;
}

constexpr const char* windowsVst3 = "Brindlemorrow_artefacts/Release/VST3/Brindlemorrow.vst3";
constexpr const char* windowsVst2 = "Brindlemorrow_artefacts/Release/VST/Brindlemorrow.dll";

// The VST3 plug-in as it is installed and named: the bundle folder.
const Format formats[] = {
    {"VST3", windowsVst3, BRINDLEMORROW_VST3_PATH},
    {"VST2", windowsVst2, BRINDLEMORROW_VST2_PATH},
};

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
// The plug-in's latency: the host tool's renders run on past the input's end until it has come out.
constexpr int latency = 1024;

struct Run
{
    int exitCode;
    juce::String output;
};

/** A Unix path as the Windows program sees it: through Wine's Z: drive. */
juce::String windowsPath(const juce::File& file)
{
    return "Z:" + file.getFullPathName().replaceCharacter('/', '\\');
}

/** Runs the Windows brindlehost.exe under the packaged wine64 loader in the tests' own prefix. */
Run runWindowsHost(const juce::StringArray& arguments)
{
    // Only a prefix that sends WinINet's traffic to the closed loopback port will do: in any other
    // the plug-ins' update check would reach out to the maker's host.
    const auto registry = juce::File(BRINDLEMORROW_WINE_PREFIX).getChildFile("user.reg").loadFileAsString();
    if (!registry.contains("\"ProxyServer\"=\"127.0.0.1:9\""))
        return {-1, "no prepared Wine prefix at " BRINDLEMORROW_WINE_PREFIX
                    " (ctest's wine_prefix_fresh makes it)"};

    // Mono and Gecko are neither installed nor wanted: without these overrides a new prefix offers
    // to fetch them.
    setenv("WINEPREFIX", BRINDLEMORROW_WINE_PREFIX, 1);
    setenv("WINEDEBUG", "-all", 1);
    // Wine hands a program its arguments in the locale's encoding: UTF-8, so that names in any letters
    // arrive whole.
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);

    juce::StringArray command{
        BRINDLEMORROW_WINE64,
        juce::File(BRINDLEMORROW_WINDOWS_BUILD_DIR).getChildFile("tools/brindlehost.exe").getFullPathName()};
    command.addArray(arguments);
    juce::ChildProcess host;
    if (!host.start(command))
        return {-1, "could not start " BRINDLEMORROW_WINE64};
    // Windows programs end their lines with CR LF.
    const auto output = host.readAllProcessOutput().replace("\r\n", "\n");
    const bool finished = host.waitForProcessToFinish(60000);
    const int exitCode = finished ? static_cast<int>(host.getExitCode()) : -1;

    // The prefix's server lingers after its last program; the next run starts once it has gone.
    juce::ChildProcess server;
    if (server.start(juce::StringArray{BRINDLEMORROW_WINESERVER, "-w"}))
        server.waitForProcessToFinish(60000);
    return {exitCode, output};
}

juce::File workFile(const juce::String& name)
{
    const auto dir = juce::File(BRINDLEMORROW_WINE_WORK_DIR);
    dir.createDirectory();
    return dir.getChildFile(name);
}

juce::StringPairArray settings(std::initializer_list<std::pair<const char*, const char*>> values)
{
    juce::StringPairArray parameters;
    for (const auto& [id, value] : values)
        parameters.set(id, value);
    return parameters;
}

/** Checks that two signals have the same shape and agree sample by sample within the tolerance. */
void expectSameSignal(const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected,
                      float tolerance)
{
    ASSERT_EQ(actual.getNumChannels(), expected.getNumChannels());
    ASSERT_EQ(actual.getNumSamples(), expected.getNumSamples());
    for (int c = 0; c < actual.getNumChannels(); ++c)
        for (int i = 0; i < actual.getNumSamples(); ++i)
            ASSERT_NEAR(actual.getSample(c, i), expected.getSample(c, i), tolerance)
                << "channel " << c << ", sample " << i;
}

/** Seconds of a render in which the host bypasses the plug-in; none when until is 0. */
struct BypassSpan
{
    double from = 0.0, until = 0.0;
};

class WindowsBuild : public testing::TestWithParam<Format>
{
protected:
    static juce::String windowsPlugin()
    {
        return windowsPath(
            juce::File(BRINDLEMORROW_WINDOWS_BUILD_DIR).getChildFile(GetParam().windowsPlugin));
    }

    static std::unique_ptr<juce::AudioPluginInstance> loadLinux()
    {
        juce::String error;
        auto plugin =
            brindlehost::loadPlugin(juce::File(GetParam().linuxPlugin), sampleRate, blockSize, error);
        EXPECT_NE(plugin, nullptr) << error;
        return plugin;
    }

    /** Writes the demo signal (a sung-like tone with sibilant bursts) as the input of a render. */
    static juce::File demoInput(double seconds, double pitchHz, juce::AudioBuffer<float>& signal)
    {
        signal = brindlehost::makeDemoInput(sampleRate, seconds, pitchHz, 2);
        const auto file = workFile(juce::String(GetParam().name) + "-in.wav");
        EXPECT_TRUE(testsupport::writeWav(file, signal, sampleRate).wasOk());
        return file;
    }

    /** Renders a file through the Windows plug-in with the given parameters; empty on failure. */
    static juce::AudioBuffer<float>
    renderOnWindows(const juce::File& in, const juce::StringPairArray& parameters, BypassSpan bypass = {})
    {
        const auto out = workFile(juce::String(GetParam().name) + "-out.wav");
        out.deleteFile();
        juce::StringArray arguments{"render", windowsPlugin(),  "--in",    windowsPath(in),
                                    "--out",  windowsPath(out), "--block", juce::String(blockSize)};
        for (const auto& id : parameters.getAllKeys())
            arguments.addArray(juce::StringArray{"--param", id + "=" + parameters[id]});
        if (bypass.until > 0.0)
            arguments.addArray(juce::StringArray{"--bypass-from", juce::String(bypass.from), "--bypass-until",
                                                 juce::String(bypass.until)});
        const auto run = runWindowsHost(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.output;

        double rate = 0.0;
        juce::AudioBuffer<float> output;
        const auto read = testsupport::readWav(out, output, rate);
        EXPECT_TRUE(read.wasOk()) << read.getErrorMessage();
        EXPECT_EQ(rate, sampleRate);
        return output;
    }

    /** Renders the same signal through the Linux plug-in, driven as the host tool drives it: on until
        the plug-in's latency has come out. */
    static juce::AudioBuffer<float> renderOnLinux(const juce::AudioBuffer<float>& input,
                                                  const juce::StringPairArray& parameters,
                                                  BypassSpan bypass = {})
    {
        auto plugin = loadLinux();
        if (plugin == nullptr)
            return {};
        for (const auto& id : parameters.getAllKeys())
            EXPECT_TRUE(brindlehost::setParameter(*plugin, id, parameters[id].getFloatValue())) << id;
        brindlehost::RenderOptions options;
        options.sampleRate = sampleRate;
        options.blockSize = blockSize;
        options.latency = brindlehost::Latency::runOn;
        options.bypassFrom = juce::roundToInt(bypass.from * sampleRate);
        options.bypassUntil = juce::roundToInt(bypass.until * sampleRate);
        return brindlehost::render(*plugin, input, options);
    }
};
} // namespace

TEST_P(WindowsBuild, ReportsWhatTheLinuxBuildReports)
{
    const auto run = runWindowsHost({"info", windowsPlugin()});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // Identity, buses, parameters in host order with their defaults, and the fixed latency.
    EXPECT_TRUE(run.output.contains("name: Brindlemorrow\n")) << run.output;
    EXPECT_TRUE(run.output.contains("vendor: VELKO-AUDIO\n")) << run.output;
    EXPECT_TRUE(run.output.contains("latency: 1024\n")) << run.output;
    EXPECT_TRUE(run.output.contains("  7: Unison (id unison) = 0.5")) << run.output;

    auto reference = loadLinux();
    ASSERT_NE(reference, nullptr);
    reference->prepareToPlay(sampleRate, blockSize);
    // The report holds the latency, which the VST3 posts late on a busy machine.
    brindlehost::preparedLatency(*reference);
    const auto expected = brindlehost::describe(*reference);
    reference->releaseResources();
    EXPECT_TRUE(run.output.contains(expected)) << "Windows:\n" << run.output << "Linux:\n" << expected;
}

TEST_P(WindowsBuild, StateCrossesBetweenWindowsAndLinux)
{
    const std::pair<const char*, const char*> chosen[] = {
        {"enable", "0"}, {"deess", "0.25"}, {"top", "0.8"}, {"pitchfollow", "0.9"}, {"unison", "0.125"}};
    const auto windowsState = workFile(juce::String(GetParam().name) + "-windows.state");
    windowsState.deleteFile();
    juce::StringArray save{"state", windowsPlugin(), "--save", windowsPath(windowsState)};
    for (const auto& [id, value] : chosen)
        save.addArray(juce::StringArray{"--param", juce::String(id) + "=" + value});
    const auto saved = runWindowsHost(save);
    ASSERT_EQ(saved.exitCode, 0) << saved.output;

    // Windows restores its own state...
    const auto loaded = runWindowsHost({"state", windowsPlugin(), "--load", windowsPath(windowsState)});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.output;
    for (const auto& [id, value] : chosen)
        EXPECT_TRUE(loaded.output.contains(juce::String(id) + " = " + value + "\n")) << id << "\n"
                                                                                     << loaded.output;
    EXPECT_TRUE(loaded.output.contains("comp = 0\n")) << loaded.output;

    // ...Linux reads the state Windows saved...
    auto reference = loadLinux();
    ASSERT_NE(reference, nullptr);
    juce::MemoryBlock block;
    ASSERT_TRUE(windowsState.loadFileAsData(block));
    reference->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    brindlehost::pumpMessages(100);
    for (const auto& [id, value] : chosen)
        EXPECT_NEAR(brindlehost::getParameter(*reference, id), juce::String(value).getFloatValue(), 1e-6f)
            << id;

    // ...and Windows reads one that Linux saved.
    brindlehost::setParameter(*reference, "comp", 0.75f);
    brindlehost::pumpMessages(100);
    juce::MemoryBlock linuxBlock;
    reference->getStateInformation(linuxBlock);
    const auto linuxState = workFile(juce::String(GetParam().name) + "-linux.state");
    ASSERT_TRUE(linuxState.replaceWithData(linuxBlock.getData(), linuxBlock.getSize()));
    const auto crossed = runWindowsHost({"state", windowsPlugin(), "--load", windowsPath(linuxState)});
    ASSERT_EQ(crossed.exitCode, 0) << crossed.output;
    EXPECT_TRUE(crossed.output.contains("comp = 0.75\n")) << crossed.output;
    EXPECT_TRUE(crossed.output.contains("top = 0.8\n")) << crossed.output;
}

TEST_P(WindowsBuild, TakesFileNamesInAnyLetters)
{
    // The plug-in, its input, output and state in a folder named in Latin and Japanese letters.
    const auto place = workFile(juce::String(GetParam().name) + juce::String::fromUTF8(" St\xc3\xa4rke \xe5\xa3\xb0"));
    place.deleteRecursively();
    ASSERT_TRUE(place.createDirectory().wasOk());
    const juce::File built(juce::File(BRINDLEMORROW_WINDOWS_BUILD_DIR).getChildFile(GetParam().windowsPlugin));
    const auto copy = place.getChildFile(built.getFileName());
    ASSERT_TRUE(built.isDirectory() ? built.copyDirectoryTo(copy) : built.copyFileTo(copy));
    const auto plugin = windowsPath(copy);
    const auto in = place.getChildFile(juce::String::fromUTF8("\xe5\x85\xa5\xe5\x8a\x9b \xc3\xa4.wav"));
    const auto out = place.getChildFile(juce::String::fromUTF8("\xe5\x87\xba\xe5\x8a\x9b \xc3\xb6.wav"));
    const auto state = place.getChildFile(juce::String::fromUTF8("\xe3\x83\x97\xe3\x83\xaa\xe3\x82\xbb\xe3\x83\x83\xe3\x83\x88.bin"));

    auto run = runWindowsHost({"demo-input", "--seconds", "0.2", "--out", windowsPath(in)});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Twice, so that the second replaces the first's output.
    for (int i = 0; i < 2; ++i)
    {
        run = runWindowsHost({"render", plugin, "--in", windowsPath(in), "--out", windowsPath(out)});
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    juce::AudioBuffer<float> output;
    double rate = 0.0;
    ASSERT_TRUE(testsupport::readWav(out, output, rate).wasOk());
    EXPECT_EQ(output.getNumSamples(), 9600 + latency);

    run = runWindowsHost({"state", plugin, "--param", "top=0.8", "--save", windowsPath(state)});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    run = runWindowsHost({"state", plugin, "--load", windowsPath(state)});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("top = 0.8\n")) << run.output;
    place.deleteRecursively();
}

TEST_P(WindowsBuild, SwitchedOffFromTheStartPassesTheInputUnchangedBut1024SamplesLate)
{
    juce::AudioBuffer<float> input;
    const auto in = demoInput(1.0, 452.0, input);
    const auto output = renderOnWindows(in, settings({{"enable", "0"}, {"unison", "1"}, {"deess", "0.7"}}));
    juce::AudioBuffer<float> late(input.getNumChannels(), input.getNumSamples() + latency);
    late.clear();
    for (int c = 0; c < input.getNumChannels(); ++c)
        late.copyFrom(c, latency, input, c, 0, input.getNumSamples());
    expectSameSignal(output, late, 0.0f);
}

TEST_P(WindowsBuild, DelayedPathMatchesTheLinuxBuild)
{
    // The processed, delayed path alone (no unison voice): de-esser, compressor and top stage at work.
    juce::AudioBuffer<float> input;
    const auto in = demoInput(2.0, 452.0, input);
    const auto parameters = settings({{"deess", "0.4"}, {"comp", "0.6"}, {"top", "0.7"}, {"unison", "0"}});
    const auto rendered = renderOnWindows(in, parameters);
    const auto reference = renderOnLinux(input, parameters);
    ASSERT_EQ(reference.getNumSamples(), input.getNumSamples() + latency);
    const float peak = reference.getMagnitude(0, reference.getNumSamples());
    ASSERT_GT(peak, 0.01f);

    // Both builds run the same float and double arithmetic without fused multiply-adds; only the C
    // runtimes' maths functions might differ, in their last bits.
    expectSameSignal(rendered, reference, 1.0e-6f * peak);
}

TEST_P(WindowsBuild, LeavingTheHostsBypassGoesOnAsTheLinuxBuildDoes)
{
    // Bypassed in the middle of a phrase: the input 1024 samples late while bypassed, and the same
    // processed path as the Linux build after it.
    juce::AudioBuffer<float> input;
    const auto in = demoInput(2.0, 300.0, input);
    const auto parameters = settings({{"deess", "0.4"}, {"comp", "0.6"}, {"unison", "0"}});
    const BypassSpan bypass{0.5, 1.0};
    const auto rendered = renderOnWindows(in, parameters, bypass);
    const auto reference = renderOnLinux(input, parameters, bypass);
    ASSERT_EQ(reference.getNumSamples(), input.getNumSamples() + latency);
    const float peak = reference.getMagnitude(0, reference.getNumSamples());
    expectSameSignal(rendered, reference, 1.0e-6f * peak);

    const int firstBypassed = (24000 + blockSize - 1) / blockSize * blockSize;
    const int lastBypassed = (48000 + blockSize - 1) / blockSize * blockSize - 1;
    for (int c = 0; c < 2; ++c)
        for (int i = firstBypassed; i <= lastBypassed; ++i)
            ASSERT_EQ(rendered.getSample(c, i), input.getSample(c, i - latency)) << c << " " << i;
}

TEST_P(WindowsBuild, TunesTheUnisonVoiceToTheNearestNote)
{
    // A voice sung at 452 Hz (with vibrato) gets its unison voice at 440 Hz, the nearest note. The
    // original stays the louder part of the output, so the voice is taken alone: the output at full
    // unison less the output without it.
    juce::AudioBuffer<float> input;
    const auto in = demoInput(3.0, 452.0, input);
    const auto withVoice = settings({{"unison", "1"}});
    const auto without = settings({{"unison", "0"}});
    auto windowsVoice = renderOnWindows(in, withVoice);
    const auto windowsRest = renderOnWindows(in, without);
    auto linuxVoice = renderOnLinux(input, withVoice);
    const auto linuxRest = renderOnLinux(input, without);
    const int length = input.getNumSamples() + latency;
    ASSERT_EQ(windowsVoice.getNumSamples(), length);
    ASSERT_EQ(windowsRest.getNumSamples(), length);
    ASSERT_EQ(linuxVoice.getNumSamples(), length);
    for (int c = 0; c < 2; ++c)
    {
        windowsVoice.addFrom(c, 0, windowsRest, c, 0, length, -1.0f);
        linuxVoice.addFrom(c, 0, linuxRest, c, 0, length, -1.0f);
    }

    // From one second on, when the voice has long started.
    const auto start = static_cast<size_t>(sampleRate);
    for (int c = 0; c < 2; ++c)
    {
        const std::vector<float> fromWindows(windowsVoice.getReadPointer(c),
                                             windowsVoice.getReadPointer(c) + length);
        const std::vector<float> fromLinux(linuxVoice.getReadPointer(c),
                                           linuxVoice.getReadPointer(c) + length);
        const double onWindows = dominantFrequency(fromWindows, start, sampleRate);
        const double onLinux = dominantFrequency(fromLinux, start, sampleRate);
        // Within a quarter semitone: the demo tone's vibrato leaves a trace in the voice.
        EXPECT_NEAR(1200.0 * std::log2(onWindows / 440.0), 0.0, 25.0) << "channel " << c << ", " << onWindows;
        EXPECT_NEAR(onWindows, onLinux, 0.5) << "channel " << c;
    }
}

TEST_P(WindowsBuild, OpensItsEditorAtItsSize)
{
    const auto run = runWindowsHost({"editor", windowsPlugin()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("editor: 736 x 474, shown\n")) << run.output;
}

TEST(HostToolUnderWine, LoadsAPlugInNamedByTheDllInItsBundleOrFromTheDrivesRoot)
{
    // The same report however the plug-in is named: by the DLL inside the VST3 bundle, which hosts load,
    // and by a path from the root of the working folder's drive (Z:, Wine's drive for this machine's
    // root), with '\\' or with '/' as on Unix, which is no option for the tool.
    const juce::File build(BRINDLEMORROW_WINDOWS_BUILD_DIR);
    const auto bundle = build.getChildFile(windowsVst3), vst2 = build.getChildFile(windowsVst2);
    const auto fromRoot = [](const juce::File& file)
    { return file.getFullPathName().replaceCharacter('/', '\\'); };
    const struct
    {
        juce::File plugin;
        juce::String named;
    } names[] = {
        {bundle, windowsPath(bundle.getChildFile("Contents/x86_64-win/Brindlemorrow.vst3"))},
        {bundle, bundle.getFullPathName()},
        {bundle, fromRoot(bundle)},
        {vst2, vst2.getFullPathName()},
        {vst2, fromRoot(vst2)},
    };
    std::map<juce::String, juce::String> reports; // of each plug-in, named as the other tests name it
    for (const auto& plugin : {bundle, vst2})
    {
        const auto run = runWindowsHost({"info", windowsPath(plugin)});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.output.startsWith("name: Brindlemorrow\n")) << run.output;
        reports[plugin.getFullPathName()] = run.output;
    }
    for (const auto& [plugin, named] : names)
    {
        const auto run = runWindowsHost({"info", named});
        EXPECT_EQ(run.exitCode, 0) << named << "\n" << run.output;
        EXPECT_EQ(run.output, reports[plugin.getFullPathName()]) << named;
    }
}

TEST(WindowsVst2, AnswersSpeakerArrangementOffersAsTheLinuxBuildDoes)
{
    // Loaded directly, as a host built on the fst headers loads it: its pins, and its answer to each
    // offer of an input and an output arrangement.
    const auto run =
        runWindowsHost({"vst2-arrangements",
                        windowsPath(juce::File(BRINDLEMORROW_WINDOWS_BUILD_DIR).getChildFile(windowsVst2))});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.startsWith("pins: 2 in, 2 out\n")) << run.output;
    EXPECT_TRUE(run.output.contains("5.1 -> stereo: refused\n")) << run.output;

    juce::String error;
    const auto onLinux = brindlehost::offerSpeakerArrangements(juce::File(BRINDLEMORROW_VST2_PATH), error);
    ASSERT_TRUE(onLinux.isNotEmpty()) << error;
    EXPECT_EQ(run.output, onLinux);
}

INSTANTIATE_TEST_SUITE_P(UnderWine, WindowsBuild, testing::ValuesIn(formats),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(WindowsTool, WritesDevicesThroughAndLeavesAReadOnlyFileAlone)
{
    // The null device takes the whole file, as /dev/null does on Linux.
    auto run = runWindowsHost({"demo-input", "--seconds", "0.2", "--out", "NUL"});
    EXPECT_EQ(run.exitCode, 0) << run.output;

    // A read-only file is refused before any work and keeps its contents and its attribute.
    const auto kept = workFile("read-only.wav");
    ASSERT_TRUE(kept.replaceWithText("as it was"));
    ASSERT_TRUE(kept.setReadOnly(true));
    run = runWindowsHost({"demo-input", "--seconds", "0.2", "--out", windowsPath(kept)});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(run.output, "brindlehost: --out " + windowsPath(kept) + ": may not be written: it is read-only\n");
    EXPECT_EQ(kept.loadFileAsString(), "as it was");
    struct stat status;
    ASSERT_EQ(::stat(kept.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_EQ(status.st_mode & 0222, 0u); // Wine's read-only attribute
    ASSERT_TRUE(kept.setReadOnly(false));
    kept.deleteFile();
}
