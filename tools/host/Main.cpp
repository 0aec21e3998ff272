// brindlehost: loads a built Brindlemorrow plug-in (VST3 bundle or VST 2 library) through JUCE's
// plug-in hosting and reports on it, renders audio through it, or saves and restores its state; or
// offers a VST 2 library speaker arrangements directly, as a host built on the fst headers does.

#include "PluginHost.h"
#include "RawVst2Host.h"
#if BRINDLEHOST_STRESS
#include "Stress.h"
#endif

#include <iostream>

namespace
{
constexpr const char* usage =
    "usage:\n"
    "  brindlehost info <plugin>\n"
    "  brindlehost render <plugin> (--in <in.wav> | --demo <seconds>) --out <out.wav>\n"
    "              [--rate <Hz>] [--block <samples>] [--double] [--pitch <Hz>]\n"
    "              [--bypass | [--bypass-from <s>] [--bypass-until <s>]]\n"
    "              [--param <id>=<value>]... [--raw-vst2 [--announced-block <samples>]]\n"
    "  brindlehost state <plugin> [--param <id>=<value>]... [--save <file>] [--load <file>]\n"
    "  brindlehost editor <plugin>\n"
    "  brindlehost vst2-arrangements <VST 2 library>\n"
    "  brindlehost demo-input --out <out.wav> [--rate <Hz>] [--seconds <s>] [--pitch <Hz>]\n"
#if BRINDLEHOST_STRESS
    "  brindlehost stress <plugin> [--instances <n>] [--seconds <s>] [--editor] [--seed <n>]\n"
#endif
    ;

struct Arguments
{
    juce::String command, plugin, in, out, save, load;
    double rate = 48000.0, seconds = 0.0, pitch = 452.0;
    double bypassFrom = -1.0, bypassUntil = -1.0; // seconds; negative: from the start, until the end
    int block = 512, announcedBlock = -1;
    bool doublePrecision = false, bypassed = false, rawVst2 = false;
    juce::StringPairArray parameters;
};

bool parse(int argc, char** argv, Arguments& a)
{
    if (argc < 2)
        return false;
    a.command = argv[1];
    int i = 2;
    if (a.command != "demo-input")
    {
        if (argc < 3)
            return false;
        a.plugin = argv[2];
        i = 3;
    }
    for (; i < argc; ++i)
    {
        const juce::String option = argv[i];
        if (option == "--double" || option == "--bypass" || option == "--raw-vst2")
        {
            (option == "--double" ? a.doublePrecision : option == "--bypass" ? a.bypassed : a.rawVst2) = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const juce::String value = argv[++i];
        if (option == "--in")
            a.in = value;
        else if (option == "--out")
            a.out = value;
        else if (option == "--save")
            a.save = value;
        else if (option == "--load")
            a.load = value;
        else if (option == "--demo")
            a.seconds = value.getDoubleValue();
        else if (option == "--seconds")
            a.seconds = value.getDoubleValue();
        else if (option == "--rate")
            a.rate = value.getDoubleValue();
        else if (option == "--block")
            a.block = value.getIntValue();
        else if (option == "--announced-block")
            a.announcedBlock = value.getIntValue();
        else if (option == "--bypass-from" || option == "--bypass-until")
        {
            a.bypassed = true;
            (option == "--bypass-from" ? a.bypassFrom : a.bypassUntil) =
                juce::jmax(0.0, value.getDoubleValue());
        }
        else if (option == "--pitch")
            a.pitch = value.getDoubleValue();
        else if (option == "--param" && value.contains("="))
            a.parameters.set(value.upToFirstOccurrenceOf("=", false, false),
                             value.fromFirstOccurrenceOf("=", false, false));
        else
            return false;
    }
    // The raw VST 2 path renders without the host's bypass.
    return a.rate > 0.0 && a.block > 0 && !(a.rawVst2 && a.bypassed);
}

juce::File argumentFile(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

bool applyParameters(juce::AudioPluginInstance& plugin, const juce::StringPairArray& parameters)
{
    for (const auto& id : parameters.getAllKeys())
        if (!brindlehost::setParameter(plugin, id, parameters[id].getFloatValue()))
        {
            std::cerr << "unknown parameter: " << id << "\n";
            return false;
        }
    return true;
}

brindlehost::RenderOptions options(const Arguments& a, double rate)
{
    brindlehost::RenderOptions options;
    options.sampleRate = rate;
    options.blockSize = a.block;
    options.doublePrecision = a.doublePrecision;
    if (a.bypassed)
    {
        options.bypassThroughout();
        if (a.bypassFrom >= 0.0)
            options.bypassFrom = juce::roundToInt(a.bypassFrom * rate);
        if (a.bypassUntil >= 0.0)
            options.bypassUntil = juce::roundToInt(a.bypassUntil * rate);
    }
    return options;
}

int writeRendered(const Arguments& a, const juce::AudioBuffer<float>& output, double rate)
{
    if (!brindlehost::writeWav(argumentFile(a.out), output, rate))
    {
        std::cerr << "could not write " << a.out << "\n";
        return 1;
    }
    std::cout << "rendered " << output.getNumSamples() << " samples, " << output.getNumChannels()
              << " channels, peak " << output.getMagnitude(0, output.getNumSamples()) << "\n";
    return 0;
}

int run(const Arguments& a)
{
    if (a.command == "demo-input")
    {
        const auto signal = brindlehost::makeDemoInput(a.rate, a.seconds > 0.0 ? a.seconds : 4.0, a.pitch, 2);
        return brindlehost::writeWav(argumentFile(a.out), signal, a.rate) ? 0 : 1;
    }

    juce::String error;
    if (a.command == "vst2-arrangements")
    {
        const auto report = brindlehost::offerSpeakerArrangements(argumentFile(a.plugin), error);
        if (report.isEmpty())
        {
            std::cerr << error << "\n";
            return 1;
        }
        std::cout << report;
        return 0;
    }

    double rate = a.rate;
    juce::AudioBuffer<float> input;
    if (a.command == "render")
    {
        if (a.in.isNotEmpty())
            input = brindlehost::readWav(argumentFile(a.in), rate);
        else if (a.seconds > 0.0)
            input = brindlehost::makeDemoInput(rate, a.seconds, a.pitch, 2);
        if (input.getNumSamples() == 0 || a.out.isEmpty())
        {
            std::cerr << "render needs an input (--in or --demo) and --out\n";
            return 2;
        }
        if (a.rawVst2)
        {
            const auto output = brindlehost::renderAnnouncingBlockSize(
                argumentFile(a.plugin), input, rate, a.announcedBlock >= 0 ? a.announcedBlock : a.block,
                a.block, a.parameters, error);
            if (output.getNumChannels() == 0)
            {
                std::cerr << error << "\n";
                return 1;
            }
            return writeRendered(a, output, rate);
        }
    }

    auto plugin = brindlehost::loadPlugin(argumentFile(a.plugin), a.rate, a.block, error);
    if (plugin == nullptr)
    {
        std::cerr << "could not load the plug-in: " << error << "\n";
        return 1;
    }
    if (!applyParameters(*plugin, a.parameters))
        return 2;

    if (a.command == "info")
    {
        plugin->prepareToPlay(a.rate, a.block);
        brindlehost::pumpMessagesUntil([&] { return plugin->getLatencySamples() != 0; }, 10000);
        std::cout << brindlehost::describe(*plugin);
        plugin->releaseResources();
        return 0;
    }

    if (a.command == "render")
    {
        const auto output = brindlehost::render(*plugin, input, options(a, rate));
        return writeRendered(a, output, rate);
    }

    if (a.command == "state")
    {
        if (a.load.isNotEmpty())
        {
            juce::MemoryBlock block;
            if (!argumentFile(a.load).loadFileAsData(block))
            {
                std::cerr << "could not read " << a.load << "\n";
                return 1;
            }
            plugin->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
            brindlehost::pumpMessages(100);
        }
        if (a.save.isNotEmpty())
        {
            juce::MemoryBlock block;
            plugin->getStateInformation(block);
            if (!argumentFile(a.save).replaceWithData(block.getData(), block.getSize()))
                return 1;
        }
        for (const auto& id : brindlehost::parameterIds())
            std::cout << id << " = " << brindlehost::getParameter(*plugin, id) << "\n";
        return 0;
    }

    if (a.command == "editor")
    {
        if (!plugin->hasEditor())
        {
            std::cerr << "the plug-in has no editor\n";
            return 1;
        }
        // Opened in a window of its own on the desktop, as a host shows it, then closed again.
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        if (editor == nullptr)
        {
            std::cerr << "the plug-in did not create its editor\n";
            return 1;
        }
        editor->setVisible(true);
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        brindlehost::pumpMessages(300);
        const bool shown = editor->isOnDesktop() && editor->isShowing();
        std::cout << "editor: " << editor->getWidth() << " x " << editor->getHeight()
                  << (shown ? ", shown" : ", not shown") << "\n";
        editor->removeFromDesktop();
        editor.reset();
        brindlehost::pumpMessages(100);
        return shown ? 0 : 1;
    }

    std::cerr << usage;
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
#if BRINDLEHOST_STRESS
    brindlehost::StressOptions stress;
    if (brindlehost::parseStressArguments(argc, argv, stress))
    {
        juce::ScopedJuceInitialiser_GUI juce;
        return brindlehost::runStress(stress);
    }
#endif

    Arguments arguments;
    if (!parse(argc, argv, arguments))
    {
        std::cerr << usage;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    return run(arguments);
}
