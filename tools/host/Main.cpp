// brindlehost: loads a built Brindlemorrow plug-in (VST3 bundle or VST 2 library) through JUCE's
// plug-in hosting and reports on it, renders audio through it, or saves and restores its state; or
// offers a VST 2 library speaker arrangements directly, as a host built on the fst headers does.

#include "CommandLine.h"
#include "Display.h"
#include "OutputFile.h"
#include "PluginHost.h"
#include "RawVst2Host.h"
#if BRINDLEHOST_STRESS
#include "Stress.h"
#endif

#include <iostream>

namespace
{
using commandline::Range;
using commandline::RunError;
using commandline::UsageError;
using Kind = commandline::Option::Kind;

constexpr const char* usage =
    "usage:\n"
    "  brindlehost info <plugin>\n"
    "  brindlehost render <plugin> (--in <in.wav> | --demo <seconds> [--pitch <Hz>]) --out <out.wav>\n"
    "              [--rate <Hz>] [--block <samples>] [--param <id>=<value>]... [--compensate-latency]\n"
    "              [--double] [--bypass | [--bypass-from <s>] [--bypass-until <s>]]\n"
    "  brindlehost render <VST 2 library> (--in <in.wav> | --demo <seconds> [--pitch <Hz>]) --out <out.wav>\n"
    "              --raw-vst2 [--announced-block <samples>] [--rate <Hz>] [--block <samples>]\n"
    "              [--param <id>=<value>]... [--compensate-latency]\n"
    "  brindlehost state <plugin> [--load <file>] [--param <id>=<value>]... [--save <file>]\n"
    "  brindlehost editor <plugin>\n"
    "  brindlehost vst2-arrangements <VST 2 library>\n"
    "  brindlehost demo-input --out <out.wav> [--rate <Hz>] [--seconds <s>] [--pitch <Hz>]\n"
#if BRINDLEHOST_STRESS
    "  brindlehost stress <plugin> [--instances <n>] [--seconds <s>] [--editor] [--seed <n>]\n"
    "              [--ceiling <s>] [--at-least <part>=<n>]...\n"
#endif
    "\n"
    "A render's output is the plug-in's latency longer than its input and starts that late, as a host\n"
    "that does not compensate records it; --compensate-latency drops the latency from its start.\n"
    "--rate with --in must be the file's own rate. state applies --load before --param.\n"
    "editor and stress --editor need a display.\n"
    "Exit code 2: the command line is wrong; 1: something failed while running.\n";

constexpr const char* usageHint = "run brindlehost --help for usage";

// What the tool renders: the sample rates that hosts run at, blocks that hosts send, an hour of audio.
constexpr int defaultRate = 48000, minRate = 8000, maxRate = 384000;
constexpr int defaultBlock = 512, maxBlock = 65536;
const Range secondsRange{0.0, 3600.0, true};
const Range positionRange{0.0, 3600.0};
const Range pitchRange{20.0, 4000.0};
constexpr double defaultPitch = 452.0, defaultDemoInputSeconds = 4.0;

juce::File argumentFile(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

int rateOption(const juce::String& text)
{
    return commandline::wholeNumber("--rate", text, minRate, maxRate);
}

/** A name for a WAV file to write: with the .wav extension, or none (a device such as /dev/null). */
juce::String wavOutputOption(const juce::String& option, const juce::String& path)
{
    const auto extension = juce::File::createFileWithoutCheckingPath(path).getFileExtension();
    if (extension.isNotEmpty() && !extension.equalsIgnoreCase(".wav"))
        throw UsageError(option + " " + path + ": only WAV files are written; give a name ending in .wav");
    return path;
}

/** Fails before any work when the path given for an option cannot take the output. */
void checkOutputPath(const juce::String& option, const juce::String& path)
{
    const auto result = toolsupport::checkOutputPath(argumentFile(path));
    if (result.failed())
        throw RunError(option + " " + path + ": " + result.getErrorMessage());
}

void writeOutput(const juce::String& option, const juce::String& path, const juce::Result& result)
{
    if (result.failed())
        throw RunError(option + " " + path + ": cannot be written: " + result.getErrorMessage());
}

/** A demo input of these seconds, one sample at least. */
juce::AudioBuffer<float> demoInput(const juce::String& option, double seconds, int rate, double pitch)
{
    if (seconds * rate < 1.0)
        throw UsageError(option + " is shorter than one sample at " + juce::String(rate) + " Hz");
    return brindlehost::makeDemoInput(rate, seconds, pitch, 2);
}

/** The --param option: values by parameter ID, each ID at most once, in command-line order. */
commandline::Option parameterOption(std::vector<brindlehost::ParameterSetting>& settings)
{
    return {"--param", Kind::repeated,
            [&settings](const juce::String& text)
            {
                const auto& ids = brindlehost::parameterIds();
                const auto [id, valueText] = commandline::setting("--param", text, "<id>=<value>");
                const int index = ids.indexOf(id);
                if (index < 0)
                    throw UsageError("--param: unknown parameter \"" + id + "\"; the ids are " +
                                     ids.joinIntoString(", "));
                for (const auto& earlier : settings)
                    if (earlier.index == index)
                        throw UsageError("--param " + id + " given twice");
                const auto value = commandline::number("--param " + id, valueText, {0.0, 1.0});
                settings.push_back({index, static_cast<float>(value)});
            }};
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(const juce::String& path, double rate, int block)
{
    juce::String error;
    auto plugin = brindlehost::loadPlugin(argumentFile(path), rate, block, error);
    if (plugin == nullptr)
        throw RunError("could not load the plug-in: " + error);
    return plugin;
}

void applyParameters(juce::AudioPluginInstance& plugin,
                     const std::vector<brindlehost::ParameterSetting>& settings)
{
    for (const auto& setting : settings)
    {
        const auto& id = brindlehost::parameterIds()[setting.index];
        if (!brindlehost::setParameter(plugin, id, setting.value))
            throw RunError("the plug-in has no parameter " + id);
    }
}

/** The VST 2 host of its own opens a library, not a VST3 bundle. */
void requireVst2Library(const juce::String& who, const juce::String& path)
{
    if (path.endsWithIgnoreCase(".vst3"))
        throw UsageError(who + " loads a VST 2 library, not the VST3 bundle " + path);
}

void requireDisplay(const juce::String& command)
{
    const auto display = toolsupport::checkDisplay();
    if (display.failed())
        throw RunError(command + " needs a display for the editor's window: " + display.getErrorMessage());
}

int info(juce::StringArray arguments)
{
    const auto path = commandline::takeFirst("info", "the plug-in's path", arguments);
    commandline::parseOptions("info", arguments, {});

    juce::ScopedJuceInitialiser_GUI juce;
    auto plugin = loadPlugin(path, defaultRate, defaultBlock);
    plugin->prepareToPlay(defaultRate, defaultBlock);
    brindlehost::preparedLatency(*plugin); // the report holds it, which a VST3 posts late
    std::cout << brindlehost::describe(*plugin);
    plugin->releaseResources();
    return 0;
}

/** Two render options that do not go together, and why. */
struct Conflict
{
    const char *option, *other, *why;
};

/** A render option that means something only with another. */
struct Dependency
{
    const char *option, *needs;
};

const Conflict renderConflicts[] = {
    {"--in", "--demo", "a render has one input"},
    {"--bypass", "--bypass-from", "--bypass covers the whole render"},
    {"--bypass", "--bypass-until", "--bypass covers the whole render"},
    {"--raw-vst2", "--double", "the raw VST 2 host renders in single precision"},
    {"--raw-vst2", "--bypass", "the raw VST 2 host has no bypass"},
    {"--raw-vst2", "--bypass-from", "the raw VST 2 host has no bypass"},
    {"--raw-vst2", "--bypass-until", "the raw VST 2 host has no bypass"},
};

const Dependency renderDependencies[] = {
    {"--pitch", "--demo"},
    {"--announced-block", "--raw-vst2"},
};

void checkCombination(const juce::StringArray& given)
{
    for (const auto& conflict : renderConflicts)
        if (given.contains(conflict.option) && given.contains(conflict.other))
            throw UsageError(juce::String(conflict.option) + " does not go with " + conflict.other + ": " +
                             conflict.why);
    for (const auto& dependency : renderDependencies)
        if (given.contains(dependency.option) && !given.contains(dependency.needs))
            throw UsageError(juce::String(dependency.option) + " applies only with " + dependency.needs);
}

/** Reads the --in file; its rate must be one the tool renders at, and --rate, if given, must match it. */
juce::AudioBuffer<float> readInput(const juce::String& path, int& rate, bool rateGiven)
{
    juce::AudioBuffer<float> input;
    double fileRate = 0.0;
    const auto read = brindlehost::readWav(argumentFile(path), input, fileRate);
    if (read.failed())
        throw RunError("--in " + path + ": " + read.getErrorMessage());
    if (fileRate < minRate || fileRate > maxRate)
        throw RunError("--in " + path + ": its sample rate of " + juce::String(fileRate) + " Hz is outside " +
                       juce::String(minRate) + " to " + juce::String(maxRate) + " Hz");
    if (rateGiven && fileRate != rate)
        throw UsageError("--rate " + juce::String(rate) + " is not the rate of --in " + path + " (" +
                         juce::String(fileRate) + " Hz); a render keeps its input's rate");
    rate = static_cast<int>(fileRate);
    return input;
}

/** The span of seconds that --bypass-from and --bypass-until ask for. The host's bypass takes whole
    blocks, those that start in the span; one of them at least must start there, within the input. */
void setBypassSpan(brindlehost::RenderOptions& options, const juce::StringArray& given, double from,
                   double until, int inputLength)
{
    if (given.contains("--bypass-until") && !(from < until))
        throw UsageError("--bypass-until " + juce::String(until) + " is not after the bypass's start at " +
                         juce::String(from) + " s");
    const auto rate = options.sampleRate;
    options.bypassFrom = juce::roundToInt(from * rate);
    options.bypassUntil = given.contains("--bypass-until") ? juce::roundToInt(until * rate)
                                                           : std::numeric_limits<juce::int64>::max();
    if (options.bypassFrom >= inputLength)
        throw UsageError("--bypass-from " + juce::String(from) + " is past the input's end at " +
                         juce::String(inputLength / rate) + " s");
    const auto firstBlock =
        (options.bypassFrom + options.blockSize - 1) / options.blockSize * options.blockSize;
    if (firstBlock >= juce::jmin(options.bypassUntil, static_cast<juce::int64>(inputLength)))
        throw UsageError("no block of " + juce::String(options.blockSize) + " samples starts between " +
                         juce::String(from) + " s and " + juce::String(until) +
                         " s within the input: the bypass takes whole blocks");
}

void reportRender(const juce::AudioBuffer<float>& output, int inputLength, brindlehost::Latency latency)
{
    std::cout << "rendered " << output.getNumSamples() << " samples ("
              << (latency == brindlehost::Latency::compensated
                      ? juce::String("the plug-in's latency compensated")
                      : "the input's " + juce::String(inputLength) + " and " +
                            juce::String(output.getNumSamples() - inputLength) + " of the plug-in's latency")
              << "), " << output.getNumChannels() << " channels, peak "
              << output.getMagnitude(0, output.getNumSamples()) << "\n";
}

int render(juce::StringArray arguments)
{
    const auto plugin = commandline::takeFirst("render", "the plug-in's path", arguments);
    juce::String in, out;
    double demoSeconds = 0.0, pitch = defaultPitch, bypassFrom = 0.0, bypassUntil = 0.0;
    int rate = defaultRate, block = defaultBlock, announcedBlock = 0;
    std::vector<brindlehost::ParameterSetting> parameters;
    const auto given = commandline::parseOptions(
        "render", arguments,
        {
            {"--in", Kind::once, [&](const juce::String& text) { in = text; }},
            {"--demo", Kind::once,
             [&](const juce::String& text)
             { demoSeconds = commandline::number("--demo", text, secondsRange); }},
            {"--out", Kind::once, [&](const juce::String& text) { out = wavOutputOption("--out", text); }},
            {"--rate", Kind::once, [&](const juce::String& text) { rate = rateOption(text); }},
            {"--block", Kind::once,
             [&](const juce::String& text)
             { block = commandline::wholeNumber("--block", text, 1, maxBlock); }},
            {"--pitch", Kind::once,
             [&](const juce::String& text) { pitch = commandline::number("--pitch", text, pitchRange); }},
            {"--double", Kind::flag, {}},
            {"--bypass", Kind::flag, {}},
            {"--bypass-from", Kind::once,
             [&](const juce::String& text)
             { bypassFrom = commandline::number("--bypass-from", text, positionRange); }},
            {"--bypass-until", Kind::once,
             [&](const juce::String& text)
             { bypassUntil = commandline::number("--bypass-until", text, positionRange); }},
            {"--compensate-latency", Kind::flag, {}},
            parameterOption(parameters),
            {"--raw-vst2", Kind::flag, {}},
            {"--announced-block", Kind::once,
             [&](const juce::String& text)
             { announcedBlock = commandline::wholeNumber("--announced-block", text, 0, maxBlock); }},
        });
    checkCombination(given);
    if (!given.contains("--in") && !given.contains("--demo"))
        throw UsageError("render needs an input: --in <file.wav> or --demo <seconds>");
    if (out.isEmpty())
        throw UsageError("render needs --out <file.wav>");
    const bool rawVst2 = given.contains("--raw-vst2");
    if (rawVst2)
        requireVst2Library("--raw-vst2", plugin);
    checkOutputPath("--out", out);

    const auto input = given.contains("--in") ? readInput(in, rate, given.contains("--rate"))
                                              : demoInput("--demo", demoSeconds, rate, pitch);
    const auto latency = given.contains("--compensate-latency") ? brindlehost::Latency::compensated
                                                                : brindlehost::Latency::runOn;

    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioBuffer<float> output;
    if (rawVst2)
    {
        juce::String error;
        output = brindlehost::renderAnnouncingBlockSize(
            argumentFile(plugin), input, rate, given.contains("--announced-block") ? announcedBlock : block,
            block, parameters, latency, error);
        if (output.getNumChannels() == 0)
            throw RunError(error);
    }
    else
    {
        brindlehost::RenderOptions options;
        options.sampleRate = rate;
        options.blockSize = block;
        options.doublePrecision = given.contains("--double");
        options.latency = latency;
        if (given.contains("--bypass"))
            options.bypassThroughout();
        else if (given.contains("--bypass-from") || given.contains("--bypass-until"))
            setBypassSpan(options, given, bypassFrom, bypassUntil, input.getNumSamples());

        auto instance = loadPlugin(plugin, rate, block);
        applyParameters(*instance, parameters);
        output = brindlehost::render(*instance, input, options);
    }
    writeOutput("--out", out, brindlehost::writeWav(argumentFile(out), output, rate));
    reportRender(output, input.getNumSamples(), latency);
    return 0;
}

juce::MemoryBlock readStateFile(const juce::String& path)
{
    const auto file = argumentFile(path);
    if (file.isDirectory())
        throw RunError("--load " + path + ": is a directory");
    if (!file.exists())
        throw RunError("--load " + path + ": no such file");
    juce::MemoryBlock block;
    if (!file.loadFileAsData(block))
        throw RunError("--load " + path + ": cannot be read");
    if (block.isEmpty())
        throw RunError("--load " + path + ": is empty");
    return block;
}

int state(juce::StringArray arguments)
{
    const auto plugin = commandline::takeFirst("state", "the plug-in's path", arguments);
    juce::String load, save;
    std::vector<brindlehost::ParameterSetting> parameters;
    commandline::parseOptions("state", arguments,
                              {
                                  {"--load", Kind::once, [&](const juce::String& text) { load = text; }},
                                  parameterOption(parameters),
                                  {"--save", Kind::once, [&](const juce::String& text) { save = text; }},
                              });
    if (save.isNotEmpty())
        checkOutputPath("--save", save);
    const auto loaded = load.isNotEmpty() ? readStateFile(load) : juce::MemoryBlock();

    juce::ScopedJuceInitialiser_GUI juce;
    auto instance = loadPlugin(plugin, defaultRate, defaultBlock);
    // The saved state first, then the changes to it.
    if (!loaded.isEmpty())
    {
        instance->setStateInformation(loaded.getData(), static_cast<int>(loaded.getSize()));
        brindlehost::pumpMessages(100);
    }
    applyParameters(*instance, parameters);
    if (save.isNotEmpty())
    {
        juce::MemoryBlock block;
        instance->getStateInformation(block);
        writeOutput("--save", save, toolsupport::writeThrough(argumentFile(save), block));
    }
    for (const auto& id : brindlehost::parameterIds())
        std::cout << id << " = " << brindlehost::getParameter(*instance, id) << "\n";
    return 0;
}

int editor(juce::StringArray arguments)
{
    const auto plugin = commandline::takeFirst("editor", "the plug-in's path", arguments);
    commandline::parseOptions("editor", arguments, {});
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
    brindlehost::pumpMessages(300);
    const bool shown = window->isOnDesktop() && window->isShowing();
    std::cout << "editor: " << window->getWidth() << " x " << window->getHeight()
              << (shown ? ", shown" : ", not shown") << "\n";
    window->removeFromDesktop();
    window.reset();
    brindlehost::pumpMessages(100);
    return shown ? 0 : 1;
}

int vst2Arrangements(juce::StringArray arguments)
{
    const auto library = commandline::takeFirst("vst2-arrangements", "the VST 2 library's path", arguments);
    commandline::parseOptions("vst2-arrangements", arguments, {});
    requireVst2Library("vst2-arrangements", library);

    juce::ScopedJuceInitialiser_GUI juce;
    juce::String error;
    const auto report = brindlehost::offerSpeakerArrangements(argumentFile(library), error);
    if (report.isEmpty())
        throw RunError(error);
    std::cout << report;
    return 0;
}

int demoInputCommand(juce::StringArray arguments)
{
    juce::String out;
    int rate = defaultRate;
    double seconds = defaultDemoInputSeconds, pitch = defaultPitch;
    commandline::parseOptions(
        "demo-input", arguments,
        {
            {"--out", Kind::once, [&](const juce::String& text) { out = wavOutputOption("--out", text); }},
            {"--rate", Kind::once, [&](const juce::String& text) { rate = rateOption(text); }},
            {"--seconds", Kind::once,
             [&](const juce::String& text)
             { seconds = commandline::number("--seconds", text, secondsRange); }},
            {"--pitch", Kind::once,
             [&](const juce::String& text) { pitch = commandline::number("--pitch", text, pitchRange); }},
        });
    if (out.isEmpty())
        throw UsageError("demo-input needs --out <file.wav>");
    checkOutputPath("--out", out);

    const auto signal = demoInput("--seconds", seconds, rate, pitch);
    writeOutput("--out", out, brindlehost::writeWav(argumentFile(out), signal, rate));
    std::cout << "demo input: " << signal.getNumSamples() << " samples, " << signal.getNumChannels()
              << " channels at " << rate << " Hz\n";
    return 0;
}

#if BRINDLEHOST_STRESS
int stress(juce::StringArray arguments)
{
    const auto options = brindlehost::parseStressArguments(arguments);
    if (options.editor)
        requireDisplay("stress --editor");
    juce::ScopedJuceInitialiser_GUI juce;
    return brindlehost::runStress(options);
}
#endif

struct Command
{
    const char* name;
    int (*run)(juce::StringArray arguments);
};

const Command commands[] = {
    {"info", info},
    {"render", render},
    {"state", state},
    {"editor", editor},
    {"vst2-arrangements", vst2Arrangements},
    {"demo-input", demoInputCommand},
#if BRINDLEHOST_STRESS
    {"stress", stress},
#endif
};

int run(juce::StringArray arguments)
{
    const auto printUsage = [](std::ostream& stream)
    {
        stream << usage << "--param ids (values 0 to 1): " << brindlehost::parameterIds().joinIntoString(", ")
               << "\n";
    };
    if (arguments.isEmpty())
    {
        printUsage(std::cerr);
        return 2;
    }
    const auto name = arguments[0];
    arguments.remove(0);
    if (name == "--help" || name == "-h" || name == "help")
    {
        printUsage(std::cout);
        return 0;
    }
    for (const auto& command : commands)
        if (name == command.name)
            return command.run(arguments);
    throw UsageError("unknown command \"" + name + "\"");
}
} // namespace

int main(int argc, char** argv)
{
    const juce::StringArray arguments(argv + 1, argc - 1);
    return commandline::runReportingErrors("brindlehost", usageHint, [&] { return run(arguments); });
}
