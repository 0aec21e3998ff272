// The host tool as a user drives it by hand: a wrong command line stops it with one line that says
// what is wrong before anything is loaded or written; output paths are written through, never
// replaced; a render holds the whole input, out past the plug-in's latency; the editor commands say
// when there is no display.

#include "AllocatorFront.h"
#include "PluginHost.h"
#include "support/WavTestFiles.h"
#include "support/PluginFormats.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int latency = 1024;
constexpr double sampleRate = 48000.0;
constexpr int limitSeconds = 120;

const juce::String vst3 = BRINDLEMORROW_VST3_PATH;
const juce::String vst2 = BRINDLEMORROW_VST2_PATH;

/** Collects, on a thread of its own, what is written into a named pipe. The pipe is open for reading
    from the start, so a writer never waits for the reader, and the reader sees only the pipe that was
    there when it began: a writer that puts a file in its place delivers nothing. */
class PipeReader
{
public:
    explicit PipeReader(const juce::File& pipe)
        : descriptor(::open(pipe.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK))
    {
    }
    ~PipeReader()
    {
        if (thread.joinable())
            finish();
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    /** How many bytes have come through so far. */
    size_t received() const { return count.load(); }

    /** What came through the pipe, once its writer has finished. */
    juce::MemoryBlock finish()
    {
        writerDone.store(true);
        thread.join();
        if (descriptor >= 0)
            ::close(descriptor);
        return bytes;
    }

private:
    void read()
    {
        if (descriptor < 0)
            return;
        char chunk[65536];
        for (;;)
        {
            // Until a writer has come, the pipe reports nothing; once it has gone, the end of the data.
            pollfd entry{descriptor, POLLIN, 0};
            const bool ready = ::poll(&entry, 1, 50) > 0;
            const auto got = ::read(descriptor, chunk, sizeof(chunk));
            if (got > 0)
            {
                bytes.append(chunk, static_cast<size_t>(got));
                count += static_cast<size_t>(got);
                continue;
            }
            if ((ready && got == 0) || writerDone.load())
                return;
        }
    }

    const int descriptor;
    juce::MemoryBlock bytes;
    std::atomic<size_t> count{0};
    std::atomic<bool> writerDone{false};
    std::thread thread{[this] { read(); }};
};

bool isCharacterDevice(const juce::File& file, dev_t device)
{
    struct stat status;
    return ::lstat(file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISCHR(status.st_mode) &&
           status.st_rdev == device;
}

bool isPipe(const juce::File& file)
{
    struct stat status;
    return ::lstat(file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISFIFO(status.st_mode);
}

juce::MemoryBlock contents(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block;
}

/** Each test works in a folder of its own, removed afterwards. */
class HostToolCommandLine : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.createDirectory().wasOk()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::String path(const juce::String& name) const { return folder.getChildFile(name).getFullPathName(); }

    /** Writes a WAV file into the folder and returns its path. */
    juce::String wav(const juce::String& name, const juce::AudioBuffer<float>& samples) const
    {
        const auto result = testsupport::writeWav(folder.getChildFile(name), samples, sampleRate);
        EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
        return path(name);
    }

    /** Writes the bytes into a file in the folder and returns its path. */
    juce::String bytes(const juce::String& name, const juce::MemoryBlock& data) const
    {
        EXPECT_TRUE(folder.getChildFile(name).replaceWithData(data.getData(), data.getSize()));
        return path(name);
    }

    /** Runs the host tool as a user without root's rights. Where the tests run as root, that is nobody,
        through a copy of the tool in the test's folder, where anyone may run it, in an environment of
        its own (a sanitizer build's settings name files of the build's). */
    integration::ToolRun runAsOrdinaryUser(const juce::StringArray& arguments) const
    {
        if (::geteuid() != 0)
            return integration::runHostTool(arguments, limitSeconds);
        const auto copy = folder.getChildFile("brindlehost");
        if (!copy.existsAsFile())
        {
            EXPECT_TRUE(juce::File(BRINDLEHOST_PATH).copyFileTo(copy));
            EXPECT_EQ(::chmod(copy.getFullPathName().toRawUTF8(), 0755), 0);
            EXPECT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0755), 0);
        }
        juce::StringArray asNobody{"-u", "nobody", "--", "env", "-i", "ASAN_OPTIONS=detect_leaks=0",
                                   copy.getFullPathName()};
        asNobody.addArray(arguments);
        return integration::runTool("runuser", asNobody, limitSeconds);
    }

    /** The hidden new contents of outputs that were left in the folder. */
    int leftBehind() const { return folder.findChildFiles(juce::File::findFiles, false, ".*.partial-*").size(); }

    /** Reads a rendered WAV file at the tests' rate; empty on failure. */
    static juce::AudioBuffer<float> read(const juce::String& file)
    {
        juce::AudioBuffer<float> samples;
        double rate = 0.0;
        const auto result = testsupport::readWav(juce::File(file), samples, rate);
        EXPECT_TRUE(result.wasOk()) << file << ": " << result.getErrorMessage();
        EXPECT_EQ(rate, sampleRate) << file;
        return samples;
    }

    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile("brindlehost-test-" + juce::Uuid().toString());
};

/** The bytes of a WAV file with this format code and sample size, its samples all zero. */
juce::MemoryBlock wavBytes(int formatTag, int bits, int channels, int frames)
{
    const int frameSize = channels * bits / 8, dataSize = frames * frameSize;
    juce::MemoryOutputStream out;
    out.write("RIFF", 4);
    out.writeInt(4 + 8 + 16 + 8 + dataSize);
    out.write("WAVEfmt ", 8);
    out.writeInt(16);
    out.writeShort(static_cast<short>(formatTag));
    out.writeShort(static_cast<short>(channels));
    out.writeInt(48000);
    out.writeInt(48000 * frameSize);
    out.writeShort(static_cast<short>(frameSize));
    out.writeShort(static_cast<short>(bits));
    out.write("data", 4);
    out.writeInt(dataSize);
    out.writeRepeatedByte(0, static_cast<size_t>(dataSize));
    return out.getMemoryBlock();
}

juce::AudioBuffer<float> tone(int length)
{
    juce::AudioBuffer<float> samples(2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            samples.setSample(c, i, 0.5f * std::sin(0.05f * static_cast<float>(i)));
    return samples;
}
} // namespace

TEST_F(HostToolCommandLine, RefusesEachBadArgumentWithOneLineNamingItAndWritesNothing)
{
    const auto in = wav("in.wav", tone(4800)); // 0.1 s
    const auto empty = wav("empty.wav", juce::AudioBuffer<float>(2, 0));
    const auto notes = path("notes.txt");
    ASSERT_TRUE(juce::File(notes).replaceWithText("not audio"));
    const auto directory = path("directory.wav");
    ASSERT_TRUE(juce::File(directory).createDirectory().wasOk());
    const auto out = path("refused.wav");

    // Inputs that are no WAV file the tool reads, each for its own reason.
    const auto doubles = bytes("doubles.wav", wavBytes(3, 64, 2, 100));
    const auto mulaw = bytes("mulaw.wav", wavBytes(7, 8, 1, 100));
    const auto flac = bytes("flac.wav", juce::MemoryBlock("fLaC and then some", 18));
    const auto pipe = path("pipe.wav");
    ASSERT_EQ(::mkfifo(pipe.toRawUTF8(), 0666), 0);

    // A VST 2 library cut off after its first 4 MB.
    const auto cutLibrary = folder.getChildFile("cut.so");
    {
        juce::FileInputStream whole{juce::File(vst2)};
        juce::FileOutputStream part(cutLibrary);
        ASSERT_TRUE(whole.openedOk() && part.openedOk());
        ASSERT_EQ(part.writeFromInputStream(whole, 4 << 20), 4 << 20);
    }
    const auto cut = cutLibrary.getFullPathName();

    // States the plug-in does not take: another format's, a WAV file, random bytes, and a well-formed one
    // of its own that it refuses (more tags than a block may open), which changes "top".
    const auto vst3State = path("vst3.state"), vst2State = path("vst2.state"), noise = path("noise.state");
    for (const auto& [plugin, saved] : {std::pair{vst3, vst3State}, std::pair{vst2, vst2State}})
        ASSERT_EQ(integration::runHostTool({"state", plugin, "--save", saved}, limitSeconds).exitCode, 0);
    juce::MemoryBlock randomBytes(1000);
    juce::Random(7).fillBitsRandomly(randomBytes.getData(), randomBytes.getSize());
    bytes("noise.state", randomBytes);
    const auto overfull = path("overfull.state");
    {
        juce::MemoryBlock saved;
        ASSERT_TRUE(juce::File(vst3State).loadFileAsData(saved));
        juce::XmlElement parameters("Parameters");
        parameters.createNewChildElement("PARAM")->setAttribute("id", "top");
        parameters.getChildElement(0)->setAttribute("value", 0.123);
        for (int i = 0; i < 300; ++i)
            parameters.createNewChildElement("x");
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(parameters, block);
        const auto state = brindlehost::HostState{true}.withPluginBlock(saved, block);
        ASSERT_GT(state.getSize(), 0u);
        bytes("overfull.state", state);
    }

    const auto render = [&](const juce::StringArray& options)
    {
        juce::StringArray arguments{"render", vst3, "--in", in, "--out", out};
        arguments.addArray(options);
        return arguments;
    };

    struct Refusal
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String message; // the heart of the one line
    };
    const Refusal refusals[] = {
        // Numbers: the whole text, within the option's range.
        {render({"--block", "abc"}), 2, "--block: \"abc\" is not a whole number"},
        {render({"--block", "0"}), 2, "--block: 0 is out of range: 1 to 65536"},
        {render({"--block", "12x"}), 2, "--block: \"12x\" is not a whole number"},
        {render({"--block", "0x10"}), 2, "--block: \"0x10\" is not a whole number"},
        {render({"--rate", "0"}), 2, "--rate: 0 is out of range"},
        {render({"--bypass-from", "abc"}), 2, "--bypass-from: \"abc\" is not a number"},
        {render({"--bypass-from", "2", "--bypass-until", "1"}), 2, "--bypass-until 1 is not after"},
        {render({"--bypass-from", "-3", "--bypass-until", "0"}), 2, "--bypass-from: -3 is out of range"},
        {render({"--bypass-until", "0"}), 2, "--bypass-until 0 is not after"},
        {render({"--bypass-from", "5"}), 2, "--bypass-from 5 is past the input's end at 0.1 s"},
        {render({"--bypass-from", "0.0501", "--bypass-until", "0.0502"}), 2,
         "no block of 512 samples starts between 0.0501 s and 0.0502 s"},
        {render({"--bypass-from", "0.099"}), 2,
         "no block of 512 samples starts between 0.099 s and the input's end at 0.1 s"},
        {render({"--param", "deess=abc"}), 2, "--param: deess \"abc\" is not a number"},
        {render({"--param", "deess=7"}), 2, "--param: deess 7 is out of range: 0 to 1"},
        {render({"--param", "deess="}), 2, "--param: deess \"\" is not a number"},
        {render({"--param", "top"}), 2, "--param: \"top\" is not of the form <id>=<value>"},
        {render({"--param", "mbcomp=0.5"}), 2,
         "unknown parameter id \"mbcomp\"; the parameter ids are enable, deess, comp, top, pitchfollow, "
         "input, "
         "main, unison"},
        {render({"--param", "deess=0.1", "--param", "deess=0.2"}), 2, "--param: deess given twice"},
        {{"render", vst3, "--demo", "1", "--pitch", "xyz", "--out", out},
         2,
         "--pitch: \"xyz\" is not a number"},
        {{"render", vst3, "--demo", "1", "--pitch", "10", "--out", out},
         2,
         "--pitch: 10 is out of range: 20 to 4000"},
        {{"render", vst3, "--demo", "100000", "--out", out}, 2, "--demo: 100000 is out of range"},
        {{"render", vst3, "--demo", "inf", "--out", out}, 2, "--demo: inf is out of range"},
        {{"demo-input", "--seconds", "0", "--out", out}, 2, "--seconds: 0 is out of range"},
        {{"demo-input", "--seconds", "-1", "--out", out}, 2, "--seconds: -1 is out of range"},
        {{"demo-input", "--seconds", "abc", "--out", out}, 2, "--seconds: \"abc\" is not a number"},
        {{"state", vst3, "--param", "top=1.5", "--save", out}, 2, "--param: top 1.5 is out of range"},
        {{"stress", vst3, "--instances", "0"}, 2, "--instances: 0 is out of range"},
        {{"stress", vst3, "--seconds", "abc", "--editor"}, 2, "--seconds: \"abc\" is not a number"},
        {{"stress", vst3, "--at-least", "editors-opened=1"}, 2, "--at-least editors-opened=1 needs --editor"},
        {{"stress", vst3, "--at-least", "blocks=5", "--at-least", "blocks=9"},
         2,
         "--at-least: blocks given twice"},
        {{"stress", vst3, "--at-least", "frames=5"},
         2,
         "--at-least: unknown part \"frames\"; the parts are blocks,"},
        {{"stress", vst3, "--seconds", "20", "--ceiling", "10"}, 2, "--ceiling 10 is below --seconds 20"},
        // Options that do not apply, do not go together, are missing or given twice, and values left out.
        {render({"--rate", "96000"}), 2, "--rate 96000 is not the rate of --in"},
        {render({"--pitch", "300"}), 2, "--pitch requires --demo"},
        {render({"--announced-block", "64"}), 2, "--announced-block requires --raw-vst2"},
        {render({"--bypass", "--bypass-from", "0.05"}), 2,
         "--bypass does not go with --bypass-from: --bypass covers the whole render"},
        {render({"--demo", "1"}), 2, "Exactly 1 option from [--in,--demo] is required and 2 were given"},
        {render({"--out", out}), 2, "--out given twice"},
        {render({"--double", "--double"}), 2, "--double given twice"},
        {render({"--seconds", "3"}), 2, "render does not take --seconds"},
        {render({"--block"}), 2, "--block needs a value"},
        {render({"extra"}), 2, "unexpected argument \"extra\""},
        {{"render", vst3, "--in", in, "--out", "--compensate-latency"},
         2,
         "--out: needs a value: --compensate-latency is an option"},
        {{"render", vst3, "--in", "", "--out", out}, 2, "--in: an empty name names no file"},
        {{"state", vst3, "--save", ""}, 2, "--save: an empty name names no file"},
        {{"state", vst3, "--load", "", "--save", out}, 2, "--load: an empty name names no file"},
        {{"render", vst2, "--in", in, "--out", out, "--raw-vst2", "--double"},
         2,
         "--raw-vst2 does not go with --double: the raw VST 2 host renders in single precision"},
        {{"render", vst2, "--in", in, "--out", out, "--raw-vst2", "--bypass"},
         2,
         "--raw-vst2 does not go with --bypass: the raw VST 2 host has no bypass"},
        {render({"--raw-vst2"}), 2, "--raw-vst2 loads a VST 2 library, not the VST3 bundle"},
        {{"vst2-arrangements", vst3}, 2, "vst2-arrangements loads a VST 2 library, not the VST3 bundle"},
        {{"render", vst3, "--in", in}, 2, "--out is required"},
        {{"render", vst3, "--out", out}, 2, "Exactly 1 option from [--in,--demo] is required"},
        {{"render", "--in", in, "--out", out}, 2, "plugin is required"},
        {{"render", vst3, "--in", in, "--out", path("refused.flac")}, 2, "only WAV files are written"},
        {{"info", vst3, "--rate", "44100"}, 2, "info does not take --rate"},
        {{"editor", vst3, "--param", "top=1"}, 2, "editor does not take --param"},
        {{"demo-input", "--seconds", "1"}, 2, "--out is required"},
        {{"frobnicate", vst3}, 2, "unknown command \"frobnicate\""},
        {{}, 2, "a command is needed: info, render, state, editor, vst2-arrangements, demo-input"},
        {{"--bogus"}, 2, "brindlehost does not take --bogus"},
        {{"--version"}, 2, "brindlehost does not take --version"},
        {{"--bogus", "info", vst3}, 2, "brindlehost does not take --bogus"},
        {{"render", vst3, "--out", out, "--in"}, 2, "--in needs a value"},
        {{"stress", vst3, "--ceiling", "0"}, 2, "--ceiling: 0 is out of range: above 0, at most 86400"},
        {{"stress", vst3, "--seed", "9223372036854775808"},
         2,
         "--seed: 9223372036854775808 is out of range: -9223372036854775808 to 9223372036854775807"},
        // Files that cannot be read or written as asked.
        {{"render", vst3, "--in", notes, "--out", out}, 1, "--in " + notes + ": not a WAV file"},
        {{"render", vst3, "--in", flac, "--out", out},
         1,
         "--in " + flac + ": not a WAV file but a FLAC file"},
        {{"render", vst3, "--in", doubles, "--out", out},
         1,
         "--in " + doubles +
             ": a WAV file whose samples are 64-bit floating point, an encoding that is not read"},
        {{"render", vst3, "--in", mulaw, "--out", out},
         1,
         "--in " + mulaw + ": a WAV file whose samples are " + juce::String::fromUTF8("\xc2\xb5-law")},
        {{"render", vst3, "--in", pipe, "--out", out},
         1,
         "--in " + pipe + ": is a pipe, from which a WAV file cannot be read: give a file"},
        {{"render", vst3, "--in", empty, "--out", out}, 1, "--in " + empty + ": holds no samples"},
        {{"render", vst3, "--in", path("missing.wav"), "--out", out}, 1, "missing.wav: no such file"},
        {{"render", vst3, "--in", in, "--out", directory}, 1, "--out " + directory + ": is a directory"},
        {{"render", vst3, "--in", in, "--out", path("no/refused.wav")}, 1, "there is no folder"},
        {{"demo-input", "--out", directory}, 1, "--out " + directory + ": is a directory"},
        {{"state", vst3, "--save", path("no/preset.bin")}, 1, "there is no folder"},
        {{"state", vst3, "--save", directory}, 1, "--save " + directory + ": is a directory"},
        {{"state", vst3, "--load", path("missing.bin")}, 1, "missing.bin: no such file"},
        {{"state", vst3, "--load", directory}, 1, "--load " + directory + ": is a directory"},
        {{"state", vst3, "--load", vst2State, "--save", out},
         1,
         "--load " + vst2State +
             ": the plug-in did not take it: not a state that this plug-in's VST3 format saved"},
        {{"state", vst2, "--load", vst3State, "--save", out},
         1,
         "the plug-in did not take it: not a state that this plug-in's VST 2 format saved"},
        {{"state", vst3, "--load", in, "--save", out}, 1, "the plug-in did not take it"},
        {{"state", vst2, "--load", noise, "--save", out}, 1, "the plug-in did not take it"},
        {{"state", vst3, "--load", overfull, "--save", out},
         1,
         "the plug-in did not take it: it kept its values"},
        // Plug-ins that do not load.
        {{"info", cut}, 1, "could not load the plug-in: " + cut + " is cut off"},
        {{"vst2-arrangements", cut}, 1, cut + " is cut off"},
        {{"render", cut, "--raw-vst2", "--in", in, "--out", out}, 1, cut + " is cut off"},
    };

    for (const auto& refusal : refusals)
    {
        const auto command = refusal.arguments.joinIntoString(" ");
        const auto run = integration::runHostTool(refusal.arguments, limitSeconds);
        EXPECT_EQ(run.exitCode, refusal.exitCode) << command << "\n" << run.output;
        // One line on the standard error, and for a wrong command line the hint where the usage is; the
        // standard output carries a command's result alone, and there is none.
        EXPECT_EQ(run.standardOutput, "") << command;
        juce::StringArray expected{"brindlehost: "};
        if (refusal.exitCode == 2)
            expected.add("run brindlehost --help for usage");
        const auto lines = juce::StringArray::fromLines(run.errors.trimEnd());
        EXPECT_EQ(lines.size(), expected.size()) << command << "\n" << run.errors;
        EXPECT_TRUE(lines[0].startsWith(expected[0])) << command << "\n" << run.errors;
        EXPECT_TRUE(lines[0].contains(refusal.message)) << command << "\n" << run.errors;
        if (expected.size() == 2)
        {
            EXPECT_EQ(lines[1], expected[1]) << command;
        }
        EXPECT_FALSE(juce::File(out).exists()) << command;
        EXPECT_TRUE(juce::File(directory).isDirectory()) << command;
        EXPECT_TRUE(isPipe(juce::File(pipe))) << command;
    }
    EXPECT_EQ(juce::File(directory).getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    // No new contents were left behind anywhere.
    EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, ".*partial*").size(), 0);
}

TEST_F(HostToolCommandLine, BothToolsRefuseNamesThatAreNotUtf8TextAndOptionsTheyDoNotTake)
{
    // Plug-ins of both formats, an input and a state really there under names with a Latin-1 "e acute"
    // (the byte 0xE9), which is no UTF-8 text. No juce::String holds such bytes: sh's printf makes them.
    const auto shell = [this](const juce::String& script, const juce::StringArray& arguments = {})
    {
        juce::StringArray words{"-c", "name=$(printf 'caf\\351'); cd \"$DIR\" || exit 99; " + script};
        words.addArray(arguments);
        return integration::runTool("sh", words, limitSeconds,
                                    {"DIR=" + folder.getFullPathName(), "VST3=" + vst3, "VST2=" + vst2});
    };
    // JUCE cannot name these to remove them with the folder.
    const juce::ScopeGuard removeThem{[&] { shell("rm -rf \"$name\" \"$name.wav\" \"$name.bin\""); }};
    wav("in.wav", tone(4800));
    ASSERT_EQ(integration::runHostTool({"state", vst3, "--save", path("preset.bin")}, limitSeconds).exitCode,
              0);
    const auto made =
        shell("mkdir \"$name\" && cp -R \"$VST3\" \"$VST2\" \"$name/\" && cp in.wav \"$name.wav\" && "
              "cp preset.bin \"$name.bin\"");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const auto listing = [&] { return shell("ls -AlR --time-style=+%s.%N | cksum").output; };
    const auto before = listing();

    struct Refusal
    {
        const char* tool;
        juce::String arguments; // words for sh, in which $name is "caf" and the byte 0xE9
        juce::String message;   // the whole first line after "<tool>: "
    };
    const char* const host = BRINDLEHOST_PATH;
    const char* const screenshot = BRINDLEMORROW_SCREENSHOT_PATH;
    const Refusal refusals[] = {
        {host, "render \"$VST3\" --in in.wav --out \"$name.wav\"",
         "--out: the name \"caf\\xE9.wav\" is not UTF-8 text"},
        {host, "demo-input --out \"$name.wav\"", "--out: the name \"caf\\xE9.wav\" is not UTF-8 text"},
        {host, "render \"$VST3\" --in \"$name.wav\" --out out.wav",
         "--in: the name \"caf\\xE9.wav\" is not UTF-8 text"},
        {host, "info \"$name/Brindlemorrow.vst3\"",
         "plugin: the name \"caf\\xE9/Brindlemorrow.vst3\" is not UTF-8 text"},
        {host, "info \"$name/Brindlemorrow.so\"",
         "plugin: the name \"caf\\xE9/Brindlemorrow.so\" is not UTF-8 text"},
        {host, "render \"$name/Brindlemorrow.so\" --raw-vst2 --in in.wav --out out.wav",
         "plugin: the name \"caf\\xE9/Brindlemorrow.so\" is not UTF-8 text"},
        {host, "vst2-arrangements \"$name/Brindlemorrow.so\"",
         "plugin: the name \"caf\\xE9/Brindlemorrow.so\" is not UTF-8 text"},
        {host, "state \"$VST3\" --load \"$name.bin\"", "--load: the name \"caf\\xE9.bin\" is not UTF-8 text"},
        {host, "state \"$VST3\" --save \"$name.bin\"", "--save: the name \"caf\\xE9.bin\" is not UTF-8 text"},
        // What only looks like UTF-8: a longer form than needed (of '.'), a surrogate half, a character
        // past U+10FFFF, a character cut off.
        {host, "demo-input --out \"$(printf 'a\\300\\256wav')\"",
         "--out: the name \"a\\xC0\\xAEwav\" is not UTF-8 text"},
        {host, "demo-input --out \"$(printf '\\355\\240\\200.wav')\"",
         "--out: the name \"\\xED\\xA0\\x80.wav\" is not UTF-8 text"},
        {host, "demo-input --out \"$(printf '\\364\\220\\200\\200.wav')\"",
         "--out: the name \"\\xF4\\x90\\x80\\x80.wav\" is not UTF-8 text"},
        {host, "demo-input --out \"$(printf 'caf\\303')\"", "--out: the name \"caf\\xC3\" is not UTF-8 text"},
        // Other messages that give such an argument stay text.
        {host, "info \"$VST3\" \"--$name\"", "info does not take --caf\\xE9"},
        {host, "\"$name\"", "unknown command \"caf\\xE9\""},
        {screenshot, "\"$name\"", "folder: the name \"caf\\xE9\" is not UTF-8 text"},
        {screenshot, "--version", "brindlemorrow_screenshot does not take --version"},
        {screenshot, "--bogus", "brindlemorrow_screenshot does not take --bogus"},
    };
    for (const auto& refusal : refusals)
    {
        const auto toolName = juce::File(refusal.tool).getFileName();
        const auto run = shell("exec \"$0\" " + refusal.arguments, {refusal.tool});
        EXPECT_EQ(run.exitCode, 2) << refusal.arguments << "\n" << run.output;
        const auto lines = juce::StringArray::fromLines(run.output.trimEnd());
        ASSERT_EQ(lines.size(), 2) << refusal.arguments << "\n" << run.output;
        EXPECT_EQ(lines[0], toolName + ": " + refusal.message) << refusal.arguments;
        EXPECT_EQ(lines[1], "run " + toolName + " --help for usage") << refusal.arguments;
    }
    // Nothing was written, replaced or made, there or anywhere in the folder.
    EXPECT_EQ(listing(), before);

    // The same letters in UTF-8, spelt the same way, are taken.
    const auto taken = shell(
        "exec \"$0\" demo-input --seconds 0.05 --out \"$(printf 'caf\\303\\251 \\360\\237\\216\\265.wav')\"",
        {BRINDLEHOST_PATH});
    EXPECT_EQ(taken.exitCode, 0) << taken.output;
    EXPECT_EQ(read(path(juce::String::fromUTF8("caf\xc3\xa9 \xf0\x9f\x8e\xb5.wav"))).getNumSamples(), 2400);
}

TEST_F(HostToolCommandLine, WritesThroughLinksPipesDevicesAndStandardOutputAndRefusesADirectory)
{
    struct Writer
    {
        const char* name;
        std::function<juce::StringArray(const juce::String& out)> arguments;
    };
    const Writer writers[] = {
        {"render",
         [](const juce::String& out) -> juce::StringArray
         { return {"render", vst3, "--demo", "0.05", "--param", "top=0.8", "--out", out}; }},
        {"state",
         [](const juce::String& out) -> juce::StringArray
         { return {"state", vst3, "--param", "top=0.8", "--save", out}; }},
        {"demo-input",
         [](const juce::String& out) -> juce::StringArray {
             return {"demo-input", "--seconds", "0.05", "--out", out};
         }},
    };
    const auto nullDevice = makedev(1, 3);
    const auto device = folder.getChildFile("device.wav");
    const bool haveDevice = ::mknod(device.getFullPathName().toRawUTF8(), S_IFCHR | 0666, nullDevice) == 0;

    for (const auto& writer : writers)
    {
        const auto write = [&](const juce::File& out)
        {
            const auto run = integration::runHostTool(writer.arguments(out.getFullPathName()), limitSeconds);
            EXPECT_EQ(run.exitCode, 0) << writer.name << " into " << out.getFileName() << "\n" << run.output;
        };
        // What the command writes into a new plain file, for comparison.
        const auto plain = folder.getChildFile("plain.wav");
        write(plain);
        const auto expected = contents(plain);
        ASSERT_GT(expected.getSize(), 0u) << writer.name;

        // A link is followed, and what was there before is replaced whole.
        const auto target = folder.getChildFile("target.wav");
        ASSERT_TRUE(target.replaceWithData(juce::MemoryBlock(expected.getSize() * 3, true).getData(),
                                           expected.getSize() * 3));
        const auto link = folder.getChildFile("link.wav");
        ASSERT_EQ(::symlink("target.wav", link.getFullPathName().toRawUTF8()), 0);
        write(link);
        EXPECT_TRUE(link.isSymbolicLink()) << writer.name;
        EXPECT_EQ(link.getLinkedTarget(), target) << writer.name;
        EXPECT_EQ(contents(target), expected) << writer.name;

        // Standard output carries the file alone (the command's report goes to the standard error),
        // redirected into a file or through a pipe.
        const auto redirected = folder.getChildFile("stdout.wav");
        for (const char* redirection : {" > \"$OUT\"", " | cat > \"$OUT\""})
        {
            juce::StringArray arguments{"-c", juce::String("\"$0\" \"$@\"") + redirection, BRINDLEHOST_PATH};
            arguments.addArray(writer.arguments("/dev/stdout"));
            const auto run = integration::runTool("sh", arguments, limitSeconds,
                                                  {"OUT=" + redirected.getFullPathName()});
            EXPECT_EQ(contents(redirected), expected) << writer.name << redirection << "\n" << run.output;
            redirected.deleteFile();
        }

        // A named pipe stays one and carries the whole file.
        const auto pipe = folder.getChildFile("pipe.wav");
        ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0666), 0);
        PipeReader reader(pipe);
        write(pipe);
        EXPECT_EQ(reader.finish(), expected) << writer.name;
        EXPECT_TRUE(isPipe(pipe)) << writer.name;

        // A directory is refused and left as it was.
        const auto directory = folder.getChildFile("directory.wav");
        ASSERT_TRUE(directory.createDirectory().wasOk());
        const auto refused =
            integration::runHostTool(writer.arguments(directory.getFullPathName()), limitSeconds);
        EXPECT_EQ(refused.exitCode, 1) << writer.name << "\n" << refused.output;
        EXPECT_TRUE(refused.output.contains(directory.getFullPathName() + ": is a directory"))
            << writer.name << "\n"
            << refused.output;
        EXPECT_TRUE(directory.isDirectory()) << writer.name;
        EXPECT_EQ(directory.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0) << writer.name;

        // A device stays the device (here a copy of /dev/null, which takes everything).
        if (haveDevice)
        {
            write(device);
            EXPECT_TRUE(isCharacterDevice(device, nullDevice)) << writer.name;
        }

        for (const auto& file : {plain, target, link, pipe, directory})
            file.deleteRecursively();
    }
    if (!haveDevice)
        GTEST_SKIP() << "no device node could be made here (mknod needs root): devices not tried";
}

TEST_F(HostToolCommandLine, RendersTheWholeInputOutPastTheLatency)
{
    // A quiet input with a tone in its last 5 ms. Switched off, the plug-in passes its input unchanged
    // and 1024 samples late, so the file must hold all of it, that much longer, unless the latency is
    // compensated: then it is the input itself.
    constexpr int length = 12000, burst = 240;
    juce::AudioBuffer<float> input(2, length);
    input.clear();
    const auto ending = tone(burst);
    for (int c = 0; c < 2; ++c)
        input.copyFrom(c, length - burst, ending, c, 0, burst);
    const auto in = wav("ending.wav", input);
    const auto out = path("out.wav");

    struct Render
    {
        const char* name;
        juce::String plugin;
        juce::StringArray options;
        bool compensated;
    };
    const Render renders[] = {
        {"VST3", vst3, {}, false},
        {"VST 2", vst2, {}, false},
        {"raw VST 2", vst2, {"--raw-vst2"}, false},
        {"VST3 compensated", vst3, {"--compensate-latency"}, true},
        {"raw VST 2 compensated", vst2, {"--raw-vst2", "--compensate-latency"}, true},
    };
    for (const auto& r : renders)
    {
        juce::StringArray arguments{"render", r.plugin, "--in", in, "--out", out, "--param", "enable=0"};
        arguments.addArray(r.options);
        const auto run = integration::runHostTool(arguments, limitSeconds);
        ASSERT_EQ(run.exitCode, 0) << r.name << "\n" << run.output;
        const auto output = read(out);
        const int delay = r.compensated ? 0 : latency;
        ASSERT_EQ(output.getNumSamples(), length + delay) << r.name;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
            {
                const float expected = i >= delay ? input.getSample(c, i - delay) : 0.0f;
                ASSERT_EQ(output.getSample(c, i), expected)
                    << r.name << ", channel " << c << ", sample " << i;
            }
    }

    // The demo input, made and written in blocks, is the signal that the library makes in one piece.
    const auto demo = integration::runHostTool({"demo-input", "--seconds", "0.5", "--out", out}, limitSeconds);
    ASSERT_EQ(demo.exitCode, 0) << demo.output;
    const auto made = read(out);
    const auto whole = brindlehost::makeDemoInput(sampleRate, 0.5, 452.0, 2);
    ASSERT_EQ(made.getNumSamples(), whole.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < whole.getNumSamples(); ++i)
            ASSERT_EQ(made.getSample(c, i), whole.getSample(c, i)) << "channel " << c << ", sample " << i;

    // Processed, an input shorter than the latency is heard all the same.
    const auto shortInput = wav("short.wav", tone(500));
    const struct
    {
        juce::StringArray arguments;
        int length;
    } shortRenders[] = {
        {{"render", vst3, "--in", shortInput, "--out", out}, 500 + latency},
        {{"render", vst2, "--in", shortInput, "--out", out}, 500 + latency},
        {{"render", vst2, "--in", shortInput, "--out", out, "--raw-vst2"}, 500 + latency},
        {{"render", vst3, "--demo", "0.02", "--out", out}, 960 + latency},
    };
    for (const auto& r : shortRenders)
    {
        const auto command = r.arguments.joinIntoString(" ");
        const auto run = integration::runHostTool(r.arguments, limitSeconds);
        ASSERT_EQ(run.exitCode, 0) << command << "\n" << run.output;
        const auto output = read(out);
        ASSERT_EQ(output.getNumSamples(), r.length) << command;
        EXPECT_GT(output.getMagnitude(0, r.length), 0.05f) << command;
    }
}

TEST_F(HostToolCommandLine, EditorCommandsWithoutADisplaySaySoBeforeLoadingAnything)
{
    const juce::StringArray withoutDisplay{"-u", "DISPLAY"};
    const auto shots = folder.getChildFile("shots");
    const struct
    {
        juce::String program;
        juce::StringArray arguments;
    } commands[] = {
        {BRINDLEHOST_PATH, {"editor", vst3}},
        {BRINDLEHOST_PATH, {"editor", vst2}},
        {BRINDLEHOST_PATH, {"stress", vst3, "--instances", "1", "--seconds", "1", "--editor"}},
        {BRINDLEMORROW_SCREENSHOT_PATH, {shots.getFullPathName()}},
    };
    for (const auto& command : commands)
    {
        const auto text = command.arguments.joinIntoString(" ");
        const auto run =
            integration::runTool(command.program, command.arguments, limitSeconds, withoutDisplay);
        EXPECT_EQ(run.exitCode, 1) << text << "\n" << run.output;
        // One line, so nothing was loaded either: JUCE's VST 2 host has its say as it loads a plug-in.
        EXPECT_FALSE(run.output.trimEnd().containsChar('\n')) << text << "\n" << run.output;
        EXPECT_TRUE(run.output.contains("needs a display")) << text << "\n" << run.output;
        EXPECT_TRUE(run.output.contains("DISPLAY is not set")) << text << "\n" << run.output;
    }
    EXPECT_FALSE(shots.exists());

    // What shows no window works as ever.
    const auto out = path("out.wav");
    const auto run = integration::runHostTool({"render", vst3, "--demo", "0.1", "--out", out}, limitSeconds,
                                              withoutDisplay);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(read(out).getNumSamples(), 4800 + latency);
}

TEST_F(HostToolCommandLine, SpeaksInParameterIdsAndKeepsChangesToALoadedState)
{
    for (const auto& format : integration::formats)
    {
        // info names each parameter's ID, and a default only where the format reports one.
        const auto info = integration::runHostTool({"info", format.path}, limitSeconds);
        ASSERT_EQ(info.exitCode, 0) << format.name << "\n" << info.output;
        // The report alone: JUCE's VST 2 host keeps its notes on loading to itself.
        EXPECT_TRUE(info.output.startsWith("name: Brindlemorrow\n")) << format.name << "\n" << info.output;
        EXPECT_TRUE(info.output.contains(juce::String("  3: Top (id top) = 0.5 (default ") +
                                         (format.isVst3 ? "0.5," : "not reported by VST 2,")))
            << format.name << "\n"
            << info.output;

        // A --param given before --load still changes the loaded state.
        const auto preset = path("preset.bin"), merged = path("merged.bin");
        const auto saved = integration::runHostTool(
            {"state", format.path, "--param", "top=0.8", "--param", "deess=0.25", "--save", preset},
            limitSeconds);
        ASSERT_EQ(saved.exitCode, 0) << format.name << "\n" << saved.output;
        for (const auto& run :
             {integration::runHostTool(
                  {"state", format.path, "--param", "deess=0.9", "--load", preset, "--save", merged},
                  limitSeconds),
              integration::runHostTool({"state", format.path, "--load", merged}, limitSeconds)})
        {
            EXPECT_EQ(run.exitCode, 0) << format.name << "\n" << run.output;
            EXPECT_TRUE(run.output.contains("\ndeess = 0.9\n")) << format.name << "\n" << run.output;
            EXPECT_TRUE(run.output.contains("\ntop = 0.8\n")) << format.name << "\n" << run.output;
        }
    }
}

namespace
{
/** What a signalled run of the host tool left: its exit status as a shell reports it, and its
    standard error. */
struct SignalledRun
{
    int status;
    juce::String errors;
};

/** Starts the host tool with every signal at its default and nothing held back, its standard error
    going into the file; the process's ID, or -1. */
pid_t startHostTool(const juce::StringArray& arguments, const juce::File& errors)
{
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, errors.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> texts{BRINDLEHOST_PATH};
    for (const auto& argument : arguments)
        texts.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawn(&child, BRINDLEHOST_PATH, &files, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? child : -1;
}

/** Waits, a minute at most, until the condition holds, looking every millisecond. */
void waitUntil(const std::function<bool()>& done)
{
    const auto started = juce::Time::getMillisecondCounter();
    while (!done() && juce::Time::getMillisecondCounter() - started < 60000)
        juce::Thread::sleep(1);
}

/** Waits for a started tool to end (killing it after two minutes); its exit status as a shell
    reports it. */
int waitForEnd(pid_t child)
{
    const auto started = juce::Time::getMillisecondCounter();
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounter() - started > 120000)
            ::kill(child, SIGKILL);
        juce::Thread::sleep(5);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

/** Starts the host tool, sends it the signal once the folder holds the new contents of an output (a
    hidden ".partial" file), and waits for it to end. */
SignalledRun interrupt(const juce::StringArray& arguments, int signal, const juce::File& folder)
{
    const auto errors = folder.getChildFile("errors.txt");
    const auto child = startHostTool(arguments, errors);
    if (child < 0)
        return {-1, "could not start the host tool"};

    waitUntil([&] { return !folder.findChildFiles(juce::File::findFiles, false, ".*.partial-*").isEmpty(); });
    ::kill(child, signal);
    const int status = waitForEnd(child);
    return {status, errors.loadFileAsString()};
}

/** A signal's bit in the masks that /proc shows. */
juce::uint64 signalBit(int signal)
{
    return juce::uint64{1} << (signal - 1);
}

/** A mask from a thread's /proc status ("SigBlk", "SigCgt"). */
juce::uint64 signalMask(const juce::String& status, const juce::String& name)
{
    const auto line = status.fromFirstOccurrenceOf(name + ":", false, false).upToFirstOccurrenceOf("\n", false, false);
    return static_cast<juce::uint64>(line.trim().getHexValue64());
}

::mode_t modeOf(const juce::File& file)
{
    struct stat status;
    return ::stat(file.getFullPathName().toRawUTF8(), &status) == 0 ? status.st_mode & 07777 : 0;
}
} // namespace

TEST_F(HostToolCommandLine, ReplacesAFileOnlyOnceItsNewContentsAreWhole)
{
    // A recording used as both input and output: replaced by the render, keeping its permissions.
    const auto take = folder.getChildFile("take.wav");
    wav("take.wav", tone(24000));
    ASSERT_EQ(::chmod(take.getFullPathName().toRawUTF8(), 0640), 0);
    const auto rendered = integration::runHostTool(
        {"render", vst3, "--in", take.getFullPathName(), "--out", take.getFullPathName(), "--param", "enable=0"},
        limitSeconds);
    ASSERT_EQ(rendered.exitCode, 0) << rendered.output;
    const auto output = read(take.getFullPathName());
    ASSERT_EQ(output.getNumSamples(), 24000 + latency);
    EXPECT_EQ(output.getSample(1, latency + 100), tone(24000).getSample(1, 100));
    EXPECT_EQ(modeOf(take), 0640u);

    // A write that fails on a file-size limit leaves what was there byte for byte, and no new file.
    const auto before = contents(take);
    const auto preset = folder.getChildFile("preset.bin");
    ASSERT_EQ(integration::runHostTool({"state", vst3, "--save", preset.getFullPathName()}, limitSeconds).exitCode, 0);
    const auto presetBefore = contents(preset);
    struct Limited
    {
        juce::File file;
        juce::StringArray arguments;
        int limitBytes; // below what the command writes
    };
    const Limited limited[] = {
        {take, {"render", vst3, "--in", take.getFullPathName(), "--out", take.getFullPathName()}, 64 << 10},
        {take, {"demo-input", "--seconds", "1", "--out", take.getFullPathName()}, 64 << 10},
        {preset, {"state", vst3, "--param", "top=0.9", "--save", preset.getFullPathName()}, 100},
    };
    for (const auto& l : limited)
    {
        const auto kept = contents(l.file);
        juce::StringArray arguments{"--fsize=" + juce::String(l.limitBytes), BRINDLEHOST_PATH};
        arguments.addArray(l.arguments);
        const auto run = integration::runTool("prlimit", arguments, limitSeconds);
        const auto command = l.arguments.joinIntoString(" ");
        EXPECT_EQ(run.exitCode, 1) << command << "\n" << run.output;
        EXPECT_TRUE(run.output.contains("cannot be written: File too large; left as it was")) << run.output;
        EXPECT_EQ(contents(l.file), kept) << command;
        EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, ".*.partial-*").size(), 0) << command;
    }
    EXPECT_EQ(contents(take), before);
    EXPECT_EQ(contents(preset), presetBefore);

    // A folder that takes no new file is found out before anything else, the plug-in's path included
    // (here one that is not there).
    const auto closed = folder.getChildFile("closed");
    ASSERT_TRUE(closed.createDirectory().wasOk());
    const auto closedOut = closed.getChildFile("x.wav").getFullPathName();
    ASSERT_EQ(::chmod(closed.getFullPathName().toRawUTF8(), 0555), 0);
    const auto refused =
        runAsOrdinaryUser({"render", path("no plug-in.vst3"), "--demo", "1", "--out", closedOut});
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_EQ(refused.output.trimEnd(), "brindlehost: --out " + closedOut + ": its folder " +
                                            closed.getFullPathName() + " takes no new file: Permission denied");
    EXPECT_EQ(closed.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);

    // Interrupted while it writes, the render removes its new contents and leaves the file as it was.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
    {
        const auto run = interrupt({"render", vst3, "--demo", "600", "--out", take.getFullPathName()}, signal, folder);
        EXPECT_EQ(run.status, 128 + signal) << run.errors;
        EXPECT_EQ(run.errors.trimEnd(), "brindlehost: interrupted: --out " + take.getFullPathName() + " left as it was");
        EXPECT_EQ(contents(take), before) << "signal " << signal;
        EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, ".*.partial-*").size(), 0) << "signal " << signal;
    }
}

TEST_F(HostToolCommandLine, LeavesTheOldFileOrTheNewOneWholeWhereverASignalFalls)
{
    // Over an existing file, SIGINT, SIGTERM or SIGHUP at any moment of the run, while the tool's own
    // thread or the plug-in's are busy, leaves the old contents or the new ones, nothing beside them,
    // and a line only where it says the truth.
    struct Writer
    {
        const char* name;
        const char* option;
        juce::File file;
        std::function<juce::StringArray(const juce::File& out)> arguments;
    };
    const Writer writers[] = {
        {"render", "--out", folder.getChildFile("take.wav"),
         [](const juce::File& out) -> juce::StringArray
         { return {"render", vst3, "--demo", "1", "--param", "top=0.7", "--out", out.getFullPathName()}; }},
        {"state", "--save", folder.getChildFile("preset.bin"),
         [](const juce::File& out) -> juce::StringArray
         { return {"state", vst3, "--param", "top=0.7", "--save", out.getFullPathName()}; }},
    };
    juce::Random random(28);
    for (const auto& writer : writers)
    {
        const juce::MemoryBlock old("the old contents", 16);
        const auto fresh = folder.getChildFile("fresh");
        const auto started = juce::Time::getMillisecondCounter();
        const auto plain = integration::runHostTool(writer.arguments(fresh), limitSeconds);
        const auto span = static_cast<int>(juce::Time::getMillisecondCounter() - started);
        ASSERT_EQ(plain.exitCode, 0) << writer.name << "\n" << plain.output;
        const auto expected = contents(fresh);

        const auto interruptedLine = "brindlehost: interrupted: " + juce::String(writer.option) + " " +
                                     writer.file.getFullPathName() + " left as it was\n";
        int interruptedWhileWriting = 0;
        for (int run = 0; run < 24; ++run)
        {
            ASSERT_TRUE(writer.file.replaceWithData(old.getData(), old.getSize()));
            const int signal = std::array{SIGINT, SIGTERM, SIGHUP}[static_cast<size_t>(run % 3)];
            const auto errors = folder.getChildFile("errors.txt");
            const auto child = startHostTool(writer.arguments(writer.file), errors);
            ASSERT_GT(child, 0);
            juce::Thread::sleep(random.nextInt(span + span / 4 + 1));
            ::kill(child, signal);
            const int status = waitForEnd(child);

            const auto said = errors.loadFileAsString();
            const auto now = contents(writer.file);
            const auto what = juce::String(writer.name) + ", run " + juce::String(run) + ", status " +
                              juce::String(status) + ": " + said;
            EXPECT_EQ(leftBehind(), 0) << what;
            if (status == 0)
            {
                EXPECT_EQ(now, expected) << what;
                continue;
            }
            ASSERT_EQ(status, 128 + signal) << what;
            if (said.contains("interrupted"))
            {
                ++interruptedWhileWriting;
                EXPECT_EQ(said, interruptedLine) << what;
                EXPECT_EQ(now, old) << what;
            }
            else if (now == old)
            {
                EXPECT_EQ(said, "") << what; // ended before its output was opened
            }
            else
            {
                EXPECT_EQ(now, expected) << what; // ended after its output was in place
            }
        }
        EXPECT_GT(interruptedWhileWriting, 0) << writer.name << ": no signal fell while the output was written";
        fresh.deleteFile();
    }
}

TEST_F(HostToolCommandLine, RefusesPathsThatItMayNotUseWithTheRealCauseBeforeAnyWork)
{
    const auto take = folder.getChildFile("take.wav");
    wav("take.wav", tone(4800));
    const auto before = contents(take);
    const auto missing = path("takes"), library = juce::File(vst2).getFullPathName();

    // A name that ends in a slash names a folder, as cp and the shell take it.
    struct Refusal
    {
        juce::StringArray arguments;
        juce::String line;
    };
    const Refusal slashes[] = {
        {{"render", vst3, "--demo", "0.1", "--out", take.getFullPathName() + "/"},
         "--out " + take.getFullPathName() + "/: Not a directory"},
        {{"render", vst3, "--demo", "0.1", "--out", missing + "/"}, "--out " + missing + "/: Not a directory"},
        {{"demo-input", "--out", take.getFullPathName() + "/"}, "--out " + take.getFullPathName() + "/: Not a directory"},
        {{"state", vst3, "--save", missing + "/"}, "--save " + missing + "/: Not a directory"},
        {{"render", vst3, "--in", take.getFullPathName() + "/", "--out", path("out.wav")},
         "--in " + take.getFullPathName() + "/: Not a directory"},
        {{"state", vst3, "--load", take.getFullPathName() + "/"}, "--load " + take.getFullPathName() + "/: Not a directory"},
        {{"info", library + "/"}, "could not load the plug-in: " + library + "/: Not a directory"},
    };
    for (const auto& refusal : slashes)
    {
        const auto run = integration::runHostTool(refusal.arguments, limitSeconds);
        const auto command = refusal.arguments.joinIntoString(" ");
        EXPECT_EQ(run.exitCode, 1) << command << "\n" << run.output;
        EXPECT_EQ(run.errors, "brindlehost: " + refusal.line + "\n") << command;
        EXPECT_EQ(run.standardOutput, "") << command;
    }
    EXPECT_EQ(contents(take), before);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1); // take.wav alone
    // A VST3 bundle is a folder, which a slash after its name still names.
    const auto bundle = integration::runHostTool({"info", vst3 + "/"}, limitSeconds);
    EXPECT_EQ(bundle.exitCode, 0) << bundle.output;

    // As an ordinary user: a write-protected file in a folder that takes new files is not replaced, as
    // the shell's redirection would not write it; nor, in a sticky folder, is another user's file,
    // however writable; the user's own there is.
    const auto place = [&](const juce::String& name, ::mode_t mode)
    {
        const auto made = folder.getChildFile(name);
        EXPECT_TRUE(made.createDirectory().wasOk());
        EXPECT_EQ(::chmod(made.getFullPathName().toRawUTF8(), mode), 0);
        return made;
    };
    const auto protectedFile = place("open", 0777).getChildFile("protected.wav");
    ASSERT_TRUE(take.copyFileTo(protectedFile));
    ASSERT_EQ(::chmod(protectedFile.getFullPathName().toRawUTF8(), 0444), 0);
    const auto sticky = place("sticky", 01777);
    const auto othersFile = sticky.getChildFile("others.wav"), ownFile = sticky.getChildFile("own.wav");
    for (const auto& file : {othersFile, ownFile})
    {
        ASSERT_TRUE(take.copyFileTo(file));
        ASSERT_EQ(::chmod(file.getFullPathName().toRawUTF8(), 0666), 0);
    }
    const bool asRoot = ::geteuid() == 0;
    if (asRoot)
    {
        const auto* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(::chown(ownFile.getFullPathName().toRawUTF8(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const auto demoInto = [](const juce::File& out) -> juce::StringArray
    { return {"demo-input", "--seconds", "30", "--out", out.getFullPathName()}; };

    auto run = runAsOrdinaryUser(demoInto(protectedFile));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(run.errors, "brindlehost: --out " + protectedFile.getFullPathName() +
                              ": may not be written: Permission denied\n");
    EXPECT_EQ(contents(protectedFile), before);
    if (asRoot)
    {
        run = runAsOrdinaryUser(demoInto(othersFile));
        EXPECT_EQ(run.exitCode, 1) << run.output;
        // One line, said before the work, which would have ended in a status line.
        EXPECT_EQ(run.errors, "brindlehost: --out " + othersFile.getFullPathName() +
                                  ": may not be replaced: it is another user's file in the sticky folder " +
                                  sticky.getFullPathName() + ": Operation not permitted\n");
        EXPECT_EQ(contents(othersFile), before);
        run = runAsOrdinaryUser({"demo-input", "--seconds", "0.1", "--out", ownFile.getFullPathName()});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(read(ownFile.getFullPathName()).getNumSamples(), 4800);
    }

    // What lies in a folder the user may not enter is named as such, a plug-in too.
    const auto locked = place("locked", 0755);
    const auto lockedTake = locked.getChildFile("take.wav"), lockedState = locked.getChildFile("preset.bin"),
               lockedLibrary = locked.getChildFile("Brindlemorrow.so");
    ASSERT_TRUE(take.copyFileTo(lockedTake));
    ASSERT_TRUE(lockedState.replaceWithText("a state"));
    ASSERT_TRUE(juce::File(vst2).copyFileTo(lockedLibrary));
    ASSERT_EQ(::chmod(locked.getFullPathName().toRawUTF8(), asRoot ? 0700 : 0), 0);
    const Refusal denied[] = {
        {{"render", vst3, "--in", lockedTake.getFullPathName(), "--out", path("out.wav")},
         "--in " + lockedTake.getFullPathName() + ": Permission denied"},
        {{"state", vst3, "--load", lockedState.getFullPathName()}, "--load " + lockedState.getFullPathName() + ": Permission denied"},
        {{"info", lockedLibrary.getFullPathName()},
         "could not load the plug-in: " + lockedLibrary.getFullPathName() + ": Permission denied"},
    };
    for (const auto& refusal : denied)
    {
        run = runAsOrdinaryUser(refusal.arguments);
        const auto command = refusal.arguments.joinIntoString(" ");
        EXPECT_EQ(run.exitCode, 1) << command << "\n" << run.output;
        EXPECT_EQ(run.errors, "brindlehost: " + refusal.line + "\n") << command;
    }
    ::chmod(locked.getFullPathName().toRawUTF8(), 0755);
    EXPECT_FALSE(folder.getChildFile("out.wav").exists());
    EXPECT_EQ(leftBehind(), 0);
    if (!asRoot)
        GTEST_SKIP() << "not root: another user's file in a sticky folder was not tried";
}

TEST_F(HostToolCommandLine, ReadsAStateWithinItsBoundAndEndsAShortageOfMemoryWithOneLine)
{
    // A state is a few kilobytes: a device that never ends and a file far longer are refused at once.
    const auto preset = folder.getChildFile("preset.bin");
    ASSERT_EQ(integration::runHostTool({"state", vst3, "--save", preset.getFullPathName()}, limitSeconds).exitCode, 0);
    const auto kept = contents(preset);
    const auto large = folder.getChildFile("large.wav");
    ASSERT_TRUE(large.create().wasOk());
    ASSERT_EQ(::truncate(large.getFullPathName().toRawUTF8(), 230'000'000), 0);
    for (const auto& load : {juce::String("/dev/zero"), large.getFullPathName()})
    {
        const auto run = integration::runHostTool({"state", vst3, "--load", load, "--save", preset.getFullPathName()},
                                                  limitSeconds);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_EQ(run.errors, "brindlehost: --load " + load + ": is longer than a state can be: more than 1048576 bytes\n");
        EXPECT_EQ(contents(preset), kept) << load;
    }
    large.deleteFile();

    if (!allocatorfront::isInFront())
        GTEST_SKIP() << "a sanitizer owns the allocator, and its runtime maps more address space than the limits "
                        "leave";
    // Under ever higher limits on its address space the tool fails to start its threads, to load the
    // plug-in or to allocate, or it succeeds; it never aborts, and never leaves a file half made.
    const auto take = folder.getChildFile("take.wav");
    wav("take.wav", tone(48000));
    const auto before = contents(take);
    int outOfMemory = 0, succeeded = 0;
    for (int megabytes = 8; megabytes <= 400 && succeeded < 2; megabytes += 8)
    {
        ASSERT_TRUE(take.replaceWithData(before.getData(), before.getSize()));
        const auto run = integration::runTool(
            "prlimit", {"--as=" + juce::String(megabytes * 1'000'000), BRINDLEHOST_PATH, "render", vst3, "--in",
                        take.getFullPathName(), "--out", take.getFullPathName(), "--block", "65536"},
            limitSeconds);
        const auto what = juce::String(megabytes) + " MB: " + run.output;
        EXPECT_EQ(leftBehind(), 0) << what;
        if (run.exitCode == 0)
        {
            ++succeeded;
            EXPECT_EQ(read(take.getFullPathName()).getNumSamples(), 48000 + latency) << what;
            continue;
        }
        EXPECT_EQ(contents(take), before) << what;
        // The dynamic loader may refuse the tool itself before any of its code runs.
        if (run.errors.contains("error while loading shared libraries"))
            continue;
        EXPECT_EQ(run.exitCode, 1) << what;
        EXPECT_EQ(juce::StringArray::fromLines(run.errors.trimEnd()).size(), 1) << what;
        EXPECT_TRUE(run.errors.startsWith("brindlehost: ")) << what;
        if (run.errors == "brindlehost: out of memory\n")
            ++outOfMemory;
    }
    EXPECT_GT(outOfMemory, 0);
    EXPECT_GT(succeeded, 0);
}

TEST_F(HostToolCommandLine, FailsWhenItsInputEndsBeforeTheSamplesItHeldWhenOpened)
{
    // The input is cut short once the render has opened it and its output.
    constexpr int seconds = 60;
    const auto in = folder.getChildFile("long.wav"), out = folder.getChildFile("out.wav");
    ASSERT_EQ(integration::runHostTool({"demo-input", "--seconds", juce::String(seconds), "--out", in.getFullPathName()},
                                       limitSeconds)
                  .exitCode,
              0);
    wav("out.wav", tone(100));
    const auto before = contents(out);
    const auto errors = folder.getChildFile("errors.txt");
    const auto child =
        startHostTool({"render", vst3, "--in", in.getFullPathName(), "--out", out.getFullPathName()}, errors);
    ASSERT_GT(child, 0);
    waitUntil([&] { return leftBehind() > 0; });
    constexpr int keptFrames = 1000;
    ASSERT_EQ(::truncate(in.getFullPathName().toRawUTF8(), 104 + keptFrames * 8), 0);
    EXPECT_EQ(waitForEnd(child), 1);
    const auto said = errors.loadFileAsString();
    EXPECT_TRUE(said.startsWith("brindlehost: --in " + in.getFullPathName() + ": ended while it was read: it gave "))
        << said;
    EXPECT_TRUE(said.endsWith(" of the " + juce::String(seconds * 48000) + " samples it held when it was opened\n"))
        << said;
    EXPECT_EQ(juce::StringArray::fromLines(said.trimEnd()).size(), 1) << said;
    EXPECT_EQ(contents(out), before);
    EXPECT_EQ(leftBehind(), 0);
}

TEST_F(HostToolCommandLine, SaysWhenWhatItWritesStraightThroughIsCutOff)
{
    // A file-size limit on the standard output redirected into a file: the line, exit code 1.
    const auto redirected = folder.getChildFile("stdout.wav");
    const auto limited = integration::runTool(
        "sh", {"-c", "prlimit --fsize=100000 \"$0\" demo-input --out /dev/stdout > \"$OUT\"", BRINDLEHOST_PATH},
        limitSeconds, {"OUT=" + redirected.getFullPathName()});
    EXPECT_EQ(limited.exitCode, 1) << limited.output;
    EXPECT_EQ(limited.errors, "brindlehost: --out /dev/stdout: cannot be written: File too large; cut off\n");
    EXPECT_EQ(redirected.getSize(), 100000);

    // Interrupted while it writes into a named pipe.
    const auto pipe = folder.getChildFile("pipe.wav");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0666), 0);
    PipeReader reader(pipe);
    const auto errors = folder.getChildFile("errors.txt");
    const auto child = startHostTool({"render", vst3, "--demo", "600", "--out", pipe.getFullPathName()}, errors);
    ASSERT_GT(child, 0);
    waitUntil([&] { return reader.received() >= 1'000'000; });

    // Meanwhile, with the plug-in's threads at work too: no thread has a handler for the stopping
    // signals, and every thread holds them back but the one that waits for them.
    const auto stopping = signalBit(SIGINT) | signalBit(SIGTERM) | signalBit(SIGHUP);
    int threads = 0, takers = 0;
    for (const auto& task : juce::File("/proc/" + juce::String(child) + "/task")
                                .findChildFiles(juce::File::findDirectories, false))
    {
        const auto status = task.getChildFile("status").loadFileAsString();
        ++threads;
        EXPECT_EQ(signalMask(status, "SigCgt") & stopping, 0u) << status;
        if ((signalMask(status, "SigBlk") & stopping) != stopping)
            ++takers;
    }
    EXPECT_GT(threads, 2);
    EXPECT_EQ(takers, 1);

    ::kill(child, SIGINT);
    EXPECT_EQ(waitForEnd(child), 128 + SIGINT);
    EXPECT_GE(reader.finish().getSize(), 1'000'000u);
    EXPECT_EQ(errors.loadFileAsString(), "brindlehost: interrupted: --out " + pipe.getFullPathName() + " cut off\n");
}

TEST_F(HostToolCommandLine, RendersWhatACutOffOrWideInputHoldsAndSaysSo)
{
    // Switched off, the plug-in passes its first two input channels through, 1024 samples late.
    const auto render = [&](const juce::String& in)
    {
        return integration::runHostTool(
            {"render", vst3, "--in", in, "--out", path("out.wav"), "--param", "enable=0"}, limitSeconds);
    };
    const auto expectDelayed = [&](const juce::AudioBuffer<float>& input, int length)
    {
        const auto output = read(path("out.wav"));
        ASSERT_EQ(output.getNumSamples(), length + latency);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(output.getSample(c, i + latency), input.getSample(c, i)) << "channel " << c << ", " << i;
    };

    // A file cut off in its samples: those it holds are rendered, no silence stands in for the rest.
    const auto input = tone(12000);
    const auto whole = folder.getChildFile("whole.wav");
    wav("whole.wav", input);
    const auto cut = folder.getChildFile("cut.wav");
    constexpr int held = 5000;
    {
        juce::FileInputStream source(whole);
        juce::FileOutputStream part(cut);
        ASSERT_TRUE(source.openedOk() && part.openedOk());
        part.writeFromInputStream(source, 104 + held * 8 + 5); // the header, 5000 frames and a piece of one
    }
    auto run = render(cut.getFullPathName());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Notes on the input go with the status to the standard error; the output is a file.
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_TRUE(run.errors.startsWith("brindlehost: --in " + cut.getFullPathName() +
                                      " is cut off: its header promises 12000 samples, the file holds 5000, "
                                      "which are rendered\n"))
        << run.output;
    expectDelayed(input, held);

    // A header that promises 4 GB in a file of 444 bytes sizes nothing by its promise.
    juce::MemoryBlock small;
    ASSERT_TRUE(cut.loadFileAsData(small));
    small.setSize(444);
    const juce::uint32 huge = 0xfffffff0u;
    small.copyFrom(&huge, 100, 4); // the data chunk's size
    run = render(bytes("promise.wav", small));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.errors.contains("the file holds 42, which are rendered")) << run.output;
    expectDelayed(input, 42);

    // Four channels: the first two are rendered and the others named as left out.
    juce::AudioBuffer<float> four(4, 6000);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 6000; ++i)
            four.setSample(c, i, 0.1f * static_cast<float>(c + 1) * std::sin(0.01f * static_cast<float>(i)));
    run = render(wav("four.wav", four));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_TRUE(run.errors.startsWith("brindlehost: --in " + path("four.wav") +
                                      " has 4 channels, of which the plug-in takes the first 2: channels 3 to 4 "
                                      "are left out\n"))
        << run.output;
    expectDelayed(four, 6000);
}

TEST_F(HostToolCommandLine, TakesFileNamesInAnyLetters)
{
    for (const auto& name : {juce::String::fromUTF8("Stimme \xc3\xa4"), juce::String::fromUTF8("\xe5\xa3\xb0 \xe3\x83\x86\xe3\x82\xa4\xe3\x82\xaf")})
    {
        // Everything, the plug-ins too, in a folder of that name.
        const auto place = folder.getChildFile(name);
        ASSERT_TRUE(place.createDirectory().wasOk());
        const auto bundle = place.getChildFile("Brindlemorrow.vst3");
        ASSERT_TRUE(juce::File(vst3).copyDirectoryTo(bundle));
        const auto library = place.getChildFile(name + ".so");
        ASSERT_TRUE(juce::File(vst2).copyFileTo(library));
        const auto in = place.getChildFile(name + ".wav"), out = place.getChildFile(name + " 2.wav");
        const auto preset = place.getChildFile(name + ".bin");

        const auto succeeds = [&](const juce::StringArray& arguments)
        {
            const auto run = integration::runHostTool(arguments, limitSeconds);
            EXPECT_EQ(run.exitCode, 0) << arguments.joinIntoString(" ") << "\n" << run.output;
            return run.output;
        };
        succeeds({"demo-input", "--seconds", "0.2", "--out", in.getFullPathName()});
        for (const auto& plugin : {bundle, library})
        {
            succeeds({"render", plugin.getFullPathName(), "--in", in.getFullPathName(), "--out", out.getFullPathName()});
            EXPECT_EQ(read(out.getFullPathName()).getNumSamples(), 9600 + latency) << plugin.getFullPathName();
            out.deleteFile();
            succeeds({"state", plugin.getFullPathName(), "--param", "top=0.8", "--save", preset.getFullPathName()});
            EXPECT_TRUE(succeeds({"state", plugin.getFullPathName(), "--load", preset.getFullPathName()})
                            .contains("\ntop = 0.8\n"));
        }

        // Messages give names as they were typed.
        const auto missing = place.getChildFile(name + " 3.wav").getFullPathName();
        const auto refused = integration::runHostTool({"render", vst3, "--in", missing, "--out", out.getFullPathName()},
                                                      limitSeconds);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.output.trimEnd(), "brindlehost: --in " + missing + ": no such file");

        if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isNotEmpty())
        {
            const auto shots = place.getChildFile(name + " shots");
            const auto run = integration::runTool(BRINDLEMORROW_SCREENSHOT_PATH, {shots.getFullPathName()}, limitSeconds);
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_TRUE(shots.getChildFile("editor-default.png").existsAsFile()) << run.output;
        }
    }
    // Nothing was written under a garbled name.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 2);
}
