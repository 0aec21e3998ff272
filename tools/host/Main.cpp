// brindlehost: loads a built Brindlemorrow plug-in (VST3 bundle or VST 2 library) through JUCE's
// plug-in hosting and reports on it, renders audio through it, or saves and restores its state; or
// offers a VST 2 library speaker arrangements directly, as a host built on the fst headers does.

#include "CommandLine.h"
#include "Display.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "PluginHost.h"
#include "RawVst2Host.h"
#include "WavFiles.h"
#if BRINDLEHOST_STRESS
#include "Stress.h"
#endif

#include <iostream>

namespace
{
using commandline::addFlag;
using commandline::addNumberOption;
using commandline::Range;
using commandline::RunError;
using commandline::Setting;
using commandline::text;
using commandline::UsageError;

// Given to prepareProcess and to the command line, and put before every warning line.
constexpr const char* tool = "brindlehost";

// What the tool renders: the sample rates that hosts run at, blocks that hosts send, an hour of audio.
constexpr int defaultRate = 48000, minRate = 8000, maxRate = 384000;
constexpr int defaultBlock = 512, maxBlock = 65536;
const Range<double> secondsRange{0.0, 3600.0, true};
const Range<double> positionRange{0.0, 3600.0};
const Range<double> pitchRange{20.0, 4000.0};
// defaultPitch serves both render --demo and demo-input; defaultDemoInputSeconds serves only
// demo-input, since render's --demo has to be given a length.
constexpr double defaultPitch = 452.0, defaultDemoInputSeconds = 4.0;
// How many samples the tool reads, generates and writes at a time where no plug-in sets the block.
constexpr int streamBlock = 4096;
// A saved state holds a few kilobytes of parameters; what is far longer is no state.
constexpr size_t maxStateBytes = size_t{1} << 20;

// Shown as the footer of --help, after the subcommands.
constexpr const char* notes =
    "A render's output is the plug-in's latency longer than its input and starts that late, as a host\n"
    "that does not compensate records it; --compensate-latency drops the latency from its start.\n"
    "--rate with --in must be the file's own rate. state applies --load before --param.\n"
    "Files are replaced only once their new contents are whole; a device, a named pipe or /dev/stdout\n"
    "is written straight through. editor and stress --editor need a display.\n"
    "Exit code 2: the command line is wrong; 1: something failed while running.\n";

/** A command that works on a plug-in, whose path comes first. */
struct PluginCommand
{
    // Owned by the CLI::App; main asks its parsed() to pick which command's run is called.
    CLI::App* command;
    std::string plugin;

    // The path is a required positional argument; `what` is only its help text, which
    // Vst2Arrangements narrows to a VST 2 library.
    PluginCommand(CLI::App& app, const std::string& name, const std::string& description,
                  const std::string& what = "a VST3 bundle or a VST 2 library")
        : command(app.add_subcommand(name, description))
    {
        command->add_option("plugin", plugin, what)->required()->check(commandline::fileName());
    }
};

/** A name for a WAV file to write: with the .wav extension, or none (a device such as /dev/null). */
CLI::Option* addWavOutput(CLI::App& command, std::string& path, const std::string& description)
{
    // The validator returns an empty string to accept and a message to refuse. "take.WAV" passes
    // because the comparison ignores case, "/dev/null" passes because it has no extension, and
    // "take.flac" is refused.
    return command.add_option("--out", path, description)
        ->required()
        ->type_name("FILE.wav")
        ->check(commandline::fileName())
        ->check(CLI::Validator(
            [](std::string& value)
            {
                const auto extension = juce::File::createFileWithoutCheckingPath(text(value)).getFileExtension();
                return extension.isEmpty() || extension.equalsIgnoreCase(".wav")
                           ? std::string()
                           : value + ": only WAV files are written; give a name ending in .wav";
            },
            ""));
}

// The label, such as "--out take.wav", is what OutputFile is given to name the file by.
std::unique_ptr<toolsupport::OutputFile> openOutput(const juce::String& option, const std::string& path)
{
    return toolsupport::OutputFile::open(text(path), option + " " + text(path));
}

/** Checks a path given to read from, and fails with "<option> <path>: <why>" (or the prefix given)
    when it cannot be read so. */
void checkInput(const juce::String& prefix, const std::string& path, toolsupport::Reading reading,
                const juce::String& what)
{
    // The message reads prefix, path and reason, for example "--in voice.wav: <reason>".
    if (const auto checked = toolsupport::checkInput(text(path), reading, what); checked.failed())
        throw RunError(prefix + " " + text(path) + ": " + checked.getErrorMessage());
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(const std::string& path, double rate, int block)
{
    // Checked before loading, so an unreadable path fails with this prefix and the checker's
    // reason rather than with the loader's.
    checkInput("could not load the plug-in:", path, toolsupport::Reading::fileOrFolder, "a plug-in");
    juce::String error;
    // error is filled only when the loader returns null, and then becomes the message.
    auto plugin = brindlehost::loadPlugin(commandline::file(path), rate, block, error);
    if (plugin == nullptr)
        throw RunError("could not load the plug-in: " + error);
    return plugin;
}

std::vector<brindlehost::ParameterSetting> parameterSettings(const std::vector<Setting>& settings)
{
    std::vector<brindlehost::ParameterSetting> result;
    // Names become indexes into brindlehost::parameterIds() with float values. This is the form
    // the raw VST 2 render takes, since it gets settings rather than a loaded instance.
    for (const auto& setting : settings)
        result.push_back({brindlehost::parameterIds().indexOf(setting.name), static_cast<float>(setting.value)});
    return result;
}

void applyParameters(juce::AudioPluginInstance& plugin, const std::vector<Setting>& settings)
{
    // Settings are applied in command-line order, so a later one for the same name wins. An
    // unknown name stops the command with a RunError.
    for (const auto& setting : settings)
        if (!brindlehost::setParameter(plugin, setting.name, static_cast<float>(setting.value)))
            throw RunError("the plug-in has no parameter " + setting.name);
}

/** The VST 2 host of its own opens a library, not a VST3 bundle. */
void requireVst2Library(const juce::String& who, const std::string& path)
{
    // Decided by extension alone, ignoring case: "x.VST3" is refused here, and any other path is
    // left to the loader.
    if (text(path).endsWithIgnoreCase(".vst3"))
        throw UsageError(who + " loads a VST 2 library, not the VST3 bundle " + text(path));
}

void requireDisplay(const juce::String& command)
{
    // Called before any JUCE initialisation, so a missing display ends the command with its reason
    // before a plug-in is loaded.
    const auto display = toolsupport::checkDisplay();
    if (display.failed())
        throw RunError(command + " needs a display for the editor's window: " + display.getErrorMessage());
}

/** A note on the standard error that does not stop the tool. */
void warn(const juce::String& line)
{
    // Goes to standard error, so values a command prints on standard output stay apart from notes.
    std::cerr << tool << ": " << line << "\n";
}

struct Info : PluginCommand
{
    explicit Info(CLI::App& app)
        : PluginCommand(app, "info", "shows the plug-in's identity, buses, latency and parameters with their ids")
    {
    }

    int run() const
    {
        // Declared before the instance, so it is destroyed after it: the plug-in is gone before
        // JUCE's GUI side is shut down.
        juce::ScopedJuceInitialiser_GUI juce;
        auto instance = loadPlugin(plugin, defaultRate, defaultBlock);
        // Prepared at 48000 Hz and 512 samples, so the report shows a prepared plug-in's latency
        // and buses.
        instance->prepareToPlay(defaultRate, defaultBlock);
        brindlehost::preparedLatency(*instance); // the report holds it, which a VST3 posts late
        std::cout << brindlehost::describe(*instance);
        // Released before the instance is destroyed at the end of the scope, as a host does.
        instance->releaseResources();
        return 0;
    }
};

/** A render's WAV output, which notes what it is told before the first block and the output's peak. */
class RenderOutput : public brindlehost::WavSink
{
public:
    // The input's name and channel count serve only the warning in begin.
    RenderOutput(toolsupport::OutputFile& output, double sampleRate, const juce::String& inputName,
                 int inputChannels)
        : WavSink(output, sampleRate), input(inputName), channels(inputChannels)
    {
    }

    // Called before the first block. begun lets Render::run tell a raw VST 2 failure before any
    // output, which is taken as a load failure, from one during the render.
    juce::Result begin(const brindlehost::RenderShape& shape) override
    {
        begun = true;
        length = shape.outputLength;
        // Example: a 4-channel file into a plug-in taking 2 warns that channels 3 to 4 are left
        // out.
        if (channels > shape.inputChannels)
            warn(input + " has " + juce::String(channels) + " channels, of which the plug-in takes the first " +
                 juce::String(shape.inputChannels) + ": channels " + juce::String(shape.inputChannels + 1) +
                 " to " + juce::String(channels) + " are left out");
        // The result passes through unchanged; noteFailure only records that the WAV side failed.
        return noteFailure(WavSink::begin(shape));
    }

    juce::Result write(const juce::AudioBuffer<float>& block, int start, int count) override
    {
        // The largest magnitude over all channels of every block written, printed at the end.
        peak = juce::jmax(peak, block.getMagnitude(start, count));
        return noteFailure(WavSink::write(block, start, count));
    }

    bool begun = false, failed = false;
    juce::int64 length = 0;
    float peak = 0.0f;

private:
    // failed stays true once any begin or write of the sink fails, so run can tell a write
    // failure, which goes to output->complete, from one of the render itself.
    juce::Result noteFailure(const juce::Result& result)
    {
        failed = failed || result.failed();
        return result;
    }

    juce::String input;
    int channels;
};

struct Render : PluginCommand
{
    std::string in, out;
    // The bypass bounds are in seconds here; setBypassSpan turns them into samples at the render's
    // rate.
    double demoSeconds = 0.0, pitch = defaultPitch, bypassFrom = 0.0, bypassUntil = 0.0;
    // announcedBlock is read only when --announced-block was given; otherwise --block is
    // announced.
    int rate = defaultRate, block = defaultBlock, announcedBlock = 0;
    std::vector<Setting> parameters;
    // Kept so that run can ask count() whether an option was given, since a value such as 0.0
    // cannot tell.
    CLI::Option *inOption, *rateOption, *bypassOption, *fromOption, *untilOption, *doubleOption,
        *compensateOption, *rawOption, *announcedOption;

    explicit Render(commandline::CommandLine& line)
        : PluginCommand(line.app, "render", "renders audio through the plug-in into a WAV file")
    {
        auto* input = command->add_option_group("input", "what the plug-in gets");
        inOption = input->add_option("--in", in, "a WAV file (8- to 32-bit integer or 32-bit float samples)")
                       ->type_name("FILE.wav")
                       ->check(commandline::fileName());
        auto* demoOption = addNumberOption(*input, "--demo", demoSeconds, secondsRange,
                                           "seconds of the generated sung-like tone")
                               ->type_name("SECONDS");
        // Exactly one of --in and --demo.
        input->require_option(1);
        addWavOutput(*command, out, "the WAV file to write, 32-bit float");
        rateOption = addNumberOption(*command, "--rate", rate, {minRate, maxRate},
                                     "the sample rate of --demo (default 48000); with --in the file's own")
                         ->type_name("HZ");
        addNumberOption(*command, "--block", block, {1, maxBlock}, "samples per block (default 512)")
            ->type_name("SAMPLES");
        addNumberOption(*command, "--pitch", pitch, pitchRange, "the pitch of --demo (default 452)")
            ->type_name("HZ")
            ->needs(demoOption);
        commandline::addParameterOption(*command, parameters);
        compensateOption = addFlag(*command, "--compensate-latency", "drops the plug-in's latency from the start");
        doubleOption = addFlag(*command, "--double", "processes in double precision");
        bypassOption = addFlag(*command, "--bypass", "the host's bypass for the whole render");
        fromOption = addNumberOption(*command, "--bypass-from", bypassFrom, positionRange,
                                     "the host's bypass from the block that starts here on")
                         ->type_name("SECONDS");
        untilOption = addNumberOption(*command, "--bypass-until", bypassUntil, positionRange,
                                      "ends the host's bypass: the blocks that start from here on are heard "
                                      "(default: the input's end)")
                          ->type_name("SECONDS");
        rawOption = addFlag(*command, "--raw-vst2", "renders through a VST 2 library loaded directly, as a "
                                                    "host built on Debian's VST 2 headers");
        announcedOption = addNumberOption(*command, "--announced-block", announcedBlock, {0, maxBlock},
                                          "the largest block that --raw-vst2 announces (default --block)")
                              ->type_name("SAMPLES")
                              ->needs(rawOption);
        // Pairs of options that cannot be given together, each with the reason given when they
        // are.
        line.conflict(bypassOption, fromOption, "--bypass covers the whole render");
        line.conflict(bypassOption, untilOption, "--bypass covers the whole render");
        line.conflict(rawOption, doubleOption, "the raw VST 2 host renders in single precision");
        line.conflict(rawOption, bypassOption, "the raw VST 2 host has no bypass");
        line.conflict(rawOption, fromOption, "the raw VST 2 host has no bypass");
        line.conflict(rawOption, untilOption, "the raw VST 2 host has no bypass");
    }

    /** Opens the --in file: its rate must be one the tool renders at, and --rate, if given, must match. */
    std::unique_ptr<brindlehost::WavInput> openInput()
    {
        // Every message about the file starts with this, for example "--in voice.wav".
        const auto name = "--in " + text(in);
        checkInput("--in", in, toolsupport::Reading::file, "a WAV file");
        auto input = std::make_unique<brindlehost::WavInput>();
        if (const auto opened = input->open(commandline::file(in)); opened.failed())
            throw RunError(name + ": " + opened.getErrorMessage());
        const auto fileRate = input->getSampleRate();
        // A file's rate does not pass through --rate's range, so the same bounds are checked here.
        if (fileRate < minRate || fileRate > maxRate)
            throw RunError(name + ": its sample rate of " + juce::String(fileRate) + " Hz is outside " +
                           juce::String(minRate) + " to " + juce::String(maxRate) + " Hz");
        // Compared only when --rate was given; otherwise the default 48000 would refuse a 44100 Hz
        // file.
        if (rateOption->count() > 0 && fileRate != rate)
            throw UsageError("--rate " + juce::String(rate) + " is not the rate of " + name + " (" +
                             juce::String(fileRate) + " Hz); a render keeps its input's rate");
        // From here on rate is the file's rate, used for the render options and the output's rate.
        rate = static_cast<int>(fileRate);
        // Only the samples the file actually holds are rendered; the shortfall is a warning, not a
        // failure.
        if (input->getLength() < input->getPromisedLength())
            warn(name + " is cut off: its header promises " + juce::String(input->getPromisedLength()) +
                 " samples, the file holds " + juce::String(input->getLength()) + ", which are rendered");
        return input;
    }

    /** The span of seconds that --bypass-from and --bypass-until ask for. The host's bypass takes whole
        blocks, those that start in the span; one of them at least must start there, within the input. */
    void setBypassSpan(brindlehost::RenderOptions& options, juce::int64 inputLength) const
    {
        const bool untilGiven = untilOption->count() > 0;
        if (untilGiven && !(bypassFrom < bypassUntil))
            throw UsageError("--bypass-until " + juce::String(bypassUntil) + " is not after the bypass's start at " +
                             juce::String(bypassFrom) + " s");
        const auto seconds = [&](juce::int64 samples) { return juce::String(static_cast<double>(samples) / rate); };
        // Seconds become samples, rounded: 1.5 s at 48000 Hz is 72000.
        options.bypassFrom = juce::roundToInt(bypassFrom * rate);
        options.bypassUntil =
            untilGiven ? juce::roundToInt(bypassUntil * rate) : std::numeric_limits<juce::int64>::max();
        // The bypass must start inside the input; a start at or past the last sample is refused.
        if (options.bypassFrom >= inputLength)
            throw UsageError("--bypass-from " + juce::String(bypassFrom) + " is past the input's end at " +
                             seconds(inputLength) + " s");
        // This rounds the start up to the next block boundary. With --block 512, a start at 1000
        // gives (1000 + 511) / 512 * 512 = 1024, and a start at 1024 stays at 1024.
        const auto firstBlock = (options.bypassFrom + block - 1) / block * block;
        // That block must start before both the bypass's end and the input's end. Continuing the
        // example, an end at 1100 passes and an end at 1020 is refused.
        if (firstBlock >= juce::jmin(options.bypassUntil, inputLength))
            throw UsageError("no block of " + juce::String(block) + " samples starts between " +
                             juce::String(bypassFrom) + " s and " +
                             (untilGiven && options.bypassUntil < inputLength
                                  ? juce::String(bypassUntil) + " s"
                                  : "the input's end at " + seconds(inputLength) + " s") +
                             ": the bypass takes whole blocks");
    }

    int run()
    {
        const bool raw = rawOption->count() > 0;
        if (raw)
            requireVst2Library("--raw-vst2", plugin);

        std::unique_ptr<brindlehost::RenderSource> source;
        juce::String inputName = "the input";
        // With --in the file is the source; otherwise the generated tone, at --rate, is.
        if (inOption->count() > 0)
        {
            // Runs before rate goes into the options and the sink, since openInput may change rate
            // to the file's rate.
            source = openInput();
            inputName = "--in " + text(in);
        }
        else
        {
            // For example, 4 s at 48000 Hz is 192000 samples. A length that truncates to 0 is
            // refused.
            const auto length = static_cast<juce::int64>(demoSeconds * rate);
            if (length < 1)
                throw UsageError("--demo is shorter than one sample at " + juce::String(rate) + " Hz");
            source = std::make_unique<brindlehost::DemoSignal>(rate, pitch, length);
        }

        // Both render paths share the same latency choice.
        const auto latency = compensateOption->count() > 0 ? brindlehost::Latency::compensated
                                                           : brindlehost::Latency::runOn;
        brindlehost::RenderOptions options;
        options.sampleRate = rate;
        options.blockSize = block;
        options.doublePrecision = doubleOption->count() > 0;
        options.latency = latency;
        // Whole-render bypass, a span, or no bypass at all. The span is checked against the
        // source's length, so it comes after the source is opened.
        if (bypassOption->count() > 0)
            options.bypassThroughout();
        else if (fromOption->count() > 0 || untilOption->count() > 0)
            setBypassSpan(options, source->getLength());

        // The output is opened before the plug-in is loaded.
        const auto output = openOutput("--out", out);
        RenderOutput sink(*output, rate, inputName, source->getNumChannels());
        juce::Result result = juce::Result::ok();
        {
            // Scoped so that the plug-in and JUCE's GUI side are gone before the output is
            // finished and completed.
            juce::ScopedJuceInitialiser_GUI juce;
            if (raw)
            {
                // The raw VST 2 host announces one largest block but sends blocks of --block, so
                // the two may differ.
                result = brindlehost::renderAnnouncingBlockSize(
                    commandline::file(plugin), *source, sink, rate,
                    announcedOption->count() > 0 ? announcedBlock : block, block, parameterSettings(parameters),
                    latency);
                // A failure before the sink began, meaning before any output shape, is reported as
                // a load failure.
                if (result.failed() && !sink.begun)
                    throw RunError("could not load the plug-in: " + result.getErrorMessage());
            }
            else
            {
                // The parameters are set on the loaded instance before the render starts.
                auto instance = loadPlugin(plugin, rate, block);
                applyParameters(*instance, parameters);
                result = brindlehost::render(*instance, *source, sink, options);
            }
        }
        // A failure the sink did not note is reported under the input's name. One the sink noted
        // goes on to output->complete with the result.
        if (result.failed() && !sink.failed)
            throw RunError(inputName + ": " + result.getErrorMessage());
        // The input is closed before its file may be replaced by the output.
        const auto inputLength = source->getLength();
        source.reset();
        // finish runs only after a render with no failure.
        if (result.wasOk())
            result = sink.finish();
        output->complete(result);

        // Example without compensation: a 192000-sample input through a plug-in with 64 samples of
        // latency reports 192064 samples, of which 192000 are the input's and 64 the latency's.
        std::cerr << "rendered " << sink.length << " samples ("
                  << (latency == brindlehost::Latency::compensated
                          ? juce::String("the plug-in's latency compensated")
                          : "the input's " + juce::String(inputLength) + " and " +
                                juce::String(sink.length - inputLength) + " of the plug-in's latency")
                  << "), peak " << sink.peak << "\n";
        return 0;
    }
};

struct State : PluginCommand
{
    std::string load, save;
    std::vector<Setting> parameters;
    CLI::Option *loadOption, *saveOption;

    explicit State(CLI::App& app)
        : PluginCommand(app, "state", "loads, changes and saves the plug-in's state as a host does; shows the "
                                      "values")
    {
        loadOption = command->add_option("--load", load, "a state that this command saved from the same format, "
                                                         "applied first")
                         ->type_name("FILE")
                         ->check(commandline::fileName());
        commandline::addParameterOption(*command, parameters);
        saveOption = command->add_option("--save", save, "where the state goes, last")
                         ->type_name("FILE")
                         ->check(commandline::fileName());
    }

    juce::MemoryBlock readStateFile() const
    {
        // Prefixed with "--load" in its message, like every failure of the state file.
        checkInput("--load", load, toolsupport::Reading::once, "a state");
        juce::MemoryBlock block;
        // At most maxStateBytes, 1 MiB, is read.
        if (const auto read = toolsupport::readAtMost(text(load), maxStateBytes, "a state", block); read.failed())
            throw RunError("--load " + text(load) + ": " + read.getErrorMessage());
        // An empty file is refused, so in run an empty block can stand for no --load at all.
        if (block.isEmpty())
            throw RunError("--load " + text(load) + ": is empty");
        return block;
    }

    /** Restores the loaded state, and fails unless the plug-in took it: its values must then be those
        the state gives (a state equal to the present values is taken as well). */
    void restore(juce::AudioPluginInstance& instance, const juce::MemoryBlock& loaded) const
    {
        // Every refusal below starts with this, followed by the reason.
        const auto refusal = "--load " + text(load) + ": the plug-in did not take it: ";
        const bool vst3 = instance.getPluginDescription().pluginFormatName == "VST3";
        std::map<int, float> values;
        // The state's values are decoded before applying it, in the way of the plug-in's format,
        // so they can be compared afterwards.
        if (const auto read = brindlehost::savedParameterValues(loaded, vst3, values); read.failed())
            throw RunError(refusal + read.getErrorMessage());

        instance.setStateInformation(loaded.getData(), static_cast<int>(loaded.getSize()));
        // True when every value in the state matches what the plug-in now reports, by
        // brindlehost::sameValue.
        const auto taken = [&]
        {
            for (const auto& [index, value] : values)
                if (!brindlehost::sameValue(index, value,
                                            brindlehost::getParameter(instance, brindlehost::parameterIds()[index])))
                    return false;
            return true;
        };
        // A VST3 plug-in's values reach the host through queued messages.
        brindlehost::pumpMessagesUntil(taken, 10000);
        // Asked again because the pumping may have ended at its limit rather than because the
        // values arrived.
        if (!taken())
            throw RunError(refusal + "it kept its values");
    }

    int run() const
    {
        // The state output is opened before the state file is read and the plug-in is loaded.
        const auto output = saveOption->count() > 0 ? openOutput("--save", save) : nullptr;
        // An empty block means no --load was given.
        const auto loaded = loadOption->count() > 0 ? readStateFile() : juce::MemoryBlock();

        juce::ScopedJuceInitialiser_GUI juce;
        auto instance = loadPlugin(plugin, defaultRate, defaultBlock);
        // The saved state first, then the changes to it.
        if (!loaded.isEmpty())
            restore(*instance, loaded);
        applyParameters(*instance, parameters);
        if (output != nullptr)
        {
            juce::MemoryBlock block;
            instance->getStateInformation(block);
            // The write's result decides how output->complete ends the file.
            output->complete(output->write(block.getData(), block.getSize()));
        }
        // The values are the command's result unless a file is.
        auto& report = output != nullptr ? std::cerr : std::cout;
        for (const auto& id : brindlehost::parameterIds())
            report << id << " = " << brindlehost::getParameter(*instance, id) << "\n";
        return 0;
    }
};

struct Editor : PluginCommand
{
    explicit Editor(CLI::App& app)
        : PluginCommand(app, "editor", "opens the plug-in's editor in a window, prints its size and closes it "
                                       "(needs a display)")
    {
    }

    int run() const
    {
        // Checked before JUCE is initialised or the plug-in is loaded.
        requireDisplay("editor");
        juce::ScopedJuceInitialiser_GUI juce;
        auto instance = loadPlugin(plugin, defaultRate, defaultBlock);
        if (!instance->hasEditor())
            throw RunError("the plug-in has no editor");
        // Opened in a window of its own on the desktop, as a host shows it, then closed again.
        std::unique_ptr<juce::AudioProcessorEditor> window(instance->createEditorIfNeeded());
        if (window == nullptr)
            throw RunError("the plug-in did not create its editor");
        window->setVisible(true);
        window->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        // Gives the window time to appear before it is measured and checked.
        brindlehost::pumpMessages(300);
        // Shown only when the window is both on the desktop and showing; otherwise the exit code
        // is 1.
        const bool shown = window->isOnDesktop() && window->isShowing();
        std::cout << "editor: " << window->getWidth() << " x " << window->getHeight()
                  << (shown ? ", shown" : ", not shown") << "\n";
        // Removed from the desktop before being destroyed, then messages are pumped so its closing
        // is handled before the plug-in goes.
        window->removeFromDesktop();
        window.reset();
        brindlehost::pumpMessages(100);
        return shown ? 0 : 1;
    }
};

struct Vst2Arrangements : PluginCommand
{
    explicit Vst2Arrangements(CLI::App& app)
        : PluginCommand(app, "vst2-arrangements", "shows a VST 2 library's input pins and its answers to speaker "
                                                  "arrangement offers",
                        "a VST 2 library")
    {
    }

    int run() const
    {
        requireVst2Library("vst2-arrangements", plugin);
        juce::ScopedJuceInitialiser_GUI juce;
        juce::String error;
        // An empty report means failure, with error holding the reason.
        const auto report = brindlehost::offerSpeakerArrangements(commandline::file(plugin), error);
        if (report.isEmpty())
            throw RunError(error);
        std::cout << report;
        return 0;
    }
};

struct DemoInput
{
    CLI::App* command;
    std::string out;
    int rate = defaultRate;
    double seconds = defaultDemoInputSeconds, pitch = defaultPitch;

    explicit DemoInput(CLI::App& app)
        : command(app.add_subcommand("demo-input", "writes the generated sung-like tone with sibilant bursts, "
                                                   "stereo, as a WAV file"))
    {
        addWavOutput(*command, out, "the WAV file to write, 32-bit float");
        addNumberOption(*command, "--rate", rate, {minRate, maxRate}, "its sample rate (default 48000)")
            ->type_name("HZ");
        addNumberOption(*command, "--seconds", seconds, secondsRange, "its length (default 4)")
            ->type_name("SECONDS");
        addNumberOption(*command, "--pitch", pitch, pitchRange, "its pitch (default 452)")->type_name("HZ");
    }

    int run() const
    {
        // For example, 4 s at 48000 Hz is 192000 samples; a length that truncates to 0 is refused.
        const auto length = static_cast<juce::int64>(seconds * rate);
        if (length < 1)
            throw UsageError("--seconds is shorter than one sample at " + juce::String(rate) + " Hz");
        const auto output = openOutput("--out", out);

        brindlehost::DemoSignal signal(rate, pitch, length);
        brindlehost::WavWriter writer;
        // One buffer is reused for every block.
        juce::AudioBuffer<float> block(signal.getNumChannels(), streamBlock);
        auto result = writer.begin(*output, signal.getNumChannels(), rate, length);
        // Stops at the first failure. 192000 samples make 46 full blocks of 4096 (188416) and a
        // last one of 3584.
        for (juce::int64 start = 0; result.wasOk() && start < length; start += streamBlock)
        {
            const auto count = static_cast<int>(juce::jmin<juce::int64>(streamBlock, length - start));
            result = signal.read(block, block.getNumChannels(), count);
            if (result.wasOk())
                result = writer.write(block, 0, count);
        }
        if (result.wasOk())
            result = writer.finish();
        // Receives the first failure, or finish's result when every block was written.
        output->complete(result);
        std::cerr << "demo input: " << length << " samples, " << signal.getNumChannels() << " channels at " << rate
                  << " Hz\n";
        return 0;
    }
};

#if BRINDLEHOST_STRESS
struct Stress : PluginCommand
{
    brindlehost::StressOptions options;

    explicit Stress(CLI::App& app)
        : PluginCommand(app, "stress", "drives several instances at once as hosts do and fails on what must not "
                                       "happen")
    {
        brindlehost::addStressOptions(*command, options);
    }

    int run()
    {
        // The options are checked before the display check and any loading.
        brindlehost::checkStressOptions(options);
        if (options.editor)
            requireDisplay("stress --editor");
        options.plugin = commandline::file(plugin);
        juce::ScopedJuceInitialiser_GUI juce;
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
        for (int i = 0; i < options.instances; ++i)
            instances.push_back(loadPlugin(plugin, 48000.0, 512));
        return brindlehost::runStress(options, std::move(instances));
    }
};
#endif
} // namespace

int main(int argc, char** argv)
{
    // Runs before the command line is built or any thread starts.
    toolsupport::prepareProcess(tool);
    commandline::CommandLine line(tool, "Loads a built Brindlemorrow plug-in, a VST3 bundle or a VST 2 library, "
                                        "as a host does, and reports on it, renders audio through it or keeps its "
                                        "state. Each command's --help lists its options.");
    // Exactly one subcommand per run.
    line.app.require_subcommand(1);
    line.app.footer(notes);
    // Each command's constructor registers its subcommand and options on line.app. The objects
    // must outlive line.run, since their fields receive the parsed values.
    Info info(line.app);
    Render render(line);
    State state(line.app);
    Editor editor(line.app);
    Vst2Arrangements vst2Arrangements(line.app);
    DemoInput demoInput(line.app);
#if BRINDLEHOST_STRESS
    Stress stress(line.app);
#endif

    // The lambda runs the command whose subcommand was parsed, and falls through to demo-input
    // when none of the others was.
    return line.run(commandline::arguments(argc, argv),
                    [&]
                    {
                        if (info.command->parsed())
                            return info.run();
                        if (render.command->parsed())
                            return render.run();
                        if (state.command->parsed())
                            return state.run();
                        if (editor.command->parsed())
                            return editor.run();
                        if (vst2Arrangements.command->parsed())
                            return vst2Arrangements.run();
#if BRINDLEHOST_STRESS
                        if (stress.command->parsed())
                            return stress.run();
#endif
                        return demoInput.run();
                    });
}
