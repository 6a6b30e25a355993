// tramlo-host: loads a VST3 bundle headless and reports on it, renders WAV
// files through it, or plays it the built-in demo phrase.
#include "AudioFiles.h"
#include "DemoSignal.h"
#include "HostedParameters.h"
#include "PluginHost.h"
#include "PluginPresets.h"
#include "ShowEditor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <optional>
#include <vector>

using namespace tramlo::host;

namespace
{
constexpr const char* usageText = R"(usage: tramlo-host COMMAND ARGS [OPTIONS]

commands:
  info BUNDLE
      the plug-in's identity, bus layouts, latency, tail and parameters
  render BUNDLE IN.wav OUT.wav [--rate R] [--block N] [--preset ID] [--set ID=VALUE ...]
      processes a mono or stereo WAV file; OUT.wav is 24-bit, at the same rate,
      with the plug-in's output channels
  demo BUNDLE OUT.wav [--rate R] [--block N] [--preset ID] [--write-input DI.wav]
      renders the built-in guitar DI phrase (10 s, mono), at default settings
      or with a preset
  show BUNDLE [--state FILE] [--preset ID] [--set ID=VALUE ...]
      opens the plug-in's editor in a window, as a host does; commands on
      standard input read the plug-in back (tramlo-host show --help)

options:
  --rate R           sample rate in Hz (render: must match IN.wav, no
                     resampling; demo: default 48000)
  --block N          block size in samples (default 512)
  --preset ID        applies one of the plug-in's presets first, as the plug-in
                     reads it: "Factory/Stadium Sized", "User/My Sound"
  --set ID=VALUE     sets a parameter before processing (after --preset): the plug-in's own text
                     ("-6 dB", "Off", "SAFE") or a plain number in the
                     parameter's units; repeatable; ids as listed by info
  --write-input P    demo: also writes the dry DI phrase to P
  -h, --help         this text

exit status: 0 done, 1 failed, 2 bad usage
)";

struct UsageError
{
    juce::String message;
};

struct Arguments
{
    juce::String command;
    std::vector<juce::String> positional;
    std::optional<double> rate;
    int block = 512;
    std::vector<juce::String> settings;
    juce::String preset;
    juce::String writeInput;
};

double parseRate (const juce::String& text)
{
    const auto value = text.trim();
    if (! value.containsOnly ("0123456789.") || value.getDoubleValue() < 8000.0 || value.getDoubleValue() > 768000.0)
        throw UsageError { "--rate wants a sample rate in Hz between 8000 and 768000, not '" + text + "'" };
    return value.getDoubleValue();
}

int parseBlock (const juce::String& text)
{
    const auto value = text.trim();
    if (value.isEmpty() || ! value.containsOnly ("0123456789") || value.length() > 6 || value.getIntValue() < 1
        || value.getIntValue() > 65536)
        throw UsageError { "--block wants a block size between 1 and 65536 samples, not '" + text + "'" };
    return value.getIntValue();
}

Arguments parseArguments (int argc, char** argv)
{
    Arguments args;
    if (argc < 2)
        throw UsageError { "no command given" };

    args.command = juce::String::fromUTF8 (argv[1]);
    if (args.command != "info" && args.command != "render" && args.command != "demo")
        throw UsageError { "unknown command '" + args.command + "'" };

    const std::map<juce::String, std::vector<juce::String>> optionsOf {
        { "info", {} },
        { "render", { "--rate", "--block", "--preset", "--set" } },
        { "demo", { "--rate", "--block", "--preset", "--write-input" } },
    };
    const auto& allowed = optionsOf.at (args.command);

    for (int i = 2; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);
        if (! arg.startsWith ("--") || arg == "--")
        {
            args.positional.push_back (arg);
            continue;
        }

        auto name = arg.upToFirstOccurrenceOf ("=", false, false);
        juce::String value;
        if (arg.containsChar ('='))
            value = arg.fromFirstOccurrenceOf ("=", false, false);
        else if (i + 1 < argc)
            value = juce::String::fromUTF8 (argv[++i]);
        else if (std::find (allowed.begin(), allowed.end(), name) != allowed.end())
            throw UsageError { name + " needs a value" };

        if (std::find (allowed.begin(), allowed.end(), name) == allowed.end())
            throw UsageError { "'" + args.command + "' has no option " + name };

        if (name == "--rate")
            args.rate = parseRate (value);
        else if (name == "--block")
            args.block = parseBlock (value);
        else if (name == "--set")
        {
            juce::String id, text;
            if (! splitAssignment (value, id, text))
                throw UsageError { "--set wants ID=VALUE, not '" + value + "'" };
            args.settings.push_back (value);
        }
        else if (name == "--write-input")
            args.writeInput = value;
        else if (name == "--preset")
        {
            if (value.trim().isEmpty())
                throw UsageError { "--preset wants a preset id such as \"Factory/Stadium Sized\"" };
            args.preset = value;
        }
    }

    const size_t wanted = args.command == "info" ? 1 : args.command == "render" ? 3 : 2;
    if (args.positional.size() != wanted)
    {
        const juce::String shape = args.command == "info"     ? "info BUNDLE"
                                   : args.command == "render" ? "render BUNDLE IN.wav OUT.wav"
                                                              : "demo BUNDLE OUT.wav";
        throw UsageError { "expected " + shape + " (" + juce::String ((int) args.positional.size()) + " argument"
                           + (args.positional.size() == 1 ? "" : "s") + " given)" };
    }
    return args;
}

juce::String padRight (const juce::String& text, int width) { return text.paddedRight (' ', width); }
juce::String padLeft (const juce::String& text, int width) { return text.paddedLeft (' ', width); }

juce::String identityLine (const juce::PluginDescription& d)
{
    return d.name + " " + d.version + " by " + d.manufacturerName + " (" + d.pluginFormatName + ", " + d.category + ")";
}

juce::String parameterCountText (const std::vector<ParameterInfo>& parameters)
{
    const int total = (int) parameters.size();
    const int own = countPluginParameters (parameters);
    juce::String text = juce::String (total) + " seen by the host: " + juce::String (own) + " of the plug-in";
    if (total > own)
        text << " + " << juce::String (total - own) << " bypass added by the VST3 wrapper";
    return text;
}

juce::String secondsText (double seconds)
{
    if (! std::isfinite (seconds))
        return "infinite";
    return juce::String (seconds, 3) + " s";
}

juce::String speedText (double audioSeconds, double processingSeconds)
{
    if (processingSeconds <= 0.0)
        return "too fast to measure";
    const double factor = audioSeconds / processingSeconds;
    return juce::String (factor, factor < 10.0 ? 2 : 1) + "x real time (" + juce::String (audioSeconds, 2)
           + " s of audio in " + juce::String (processingSeconds * 1000.0, 1) + " ms of processing)";
}

int runInfo (const Arguments& args)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    auto loaded = loadVst3 (args.positional[0], rate, block);
    auto& plugin = *loaded.instance;
    const auto& d = loaded.description;

    std::cout << d.name << " " << d.version << " by " << d.manufacturerName << "\n"
              << "  format       " << d.pluginFormatName << "\n"
              << "  category     " << d.category << (d.isInstrument ? " (instrument)" : " (effect)") << "\n"
              << "  unique id    " << juce::String::toHexString (d.uniqueId).paddedLeft ('0', 8)
              << " (" << d.createIdentifierString() << ")\n"
              << "  bundle       " << d.fileOrIdentifier << "\n"
              << "  MIDI         input " << (plugin.acceptsMidi() ? "yes" : "no") << ", output "
              << (plugin.producesMidi() ? "yes" : "no") << "\n"
              << "  editor       " << (plugin.hasEditor() ? "yes" : "no") << "\n\n";

    std::cout << "bus layouts (main input -> main output)\n";
    struct Layout { const char* name; int inputs, outputs; };
    const Layout layouts[] = { { "mono -> mono", 1, 1 }, { "stereo -> stereo", 2, 2 },
                               { "mono -> stereo", 1, 2 }, { "stereo -> mono", 2, 1 } };
    for (const auto& layout : layouts)
        std::cout << "  " << padRight (layout.name, 18)
                  << (supportsMainLayout (plugin, layout.inputs, layout.outputs) ? "supported" : "not supported") << "\n";

    const auto plan = applyLayoutFor (plugin, 2);
    prepare (plugin, rate, block);
    std::cout << "\nprepared at " << rate << " Hz, blocks of " << block << ", " << plan.describe() << "\n"
              << "  latency      " << plugin.getLatencySamples() << " samples\n"
              << "  tail         " << secondsText (plugin.getTailLengthSeconds()) << "\n";
    plugin.releaseResources();
    pumpMessages (20);

    const auto parameters = describeParameters (plugin);
    std::cout << "\nparameters: " << parameterCountText (parameters) << "\n";

    int idWidth = 2, nameWidth = 4, groupWidth = 5, textWidth = 7;
    auto shownId = [] (const ParameterInfo& p) { return p.stringId.isNotEmpty() ? p.stringId : "#" + p.hostId; };
    for (const auto& p : parameters)
    {
        idWidth = juce::jmax (idWidth, shownId (p).length());
        nameWidth = juce::jmax (nameWidth, p.name.length());
        groupWidth = juce::jmax (groupWidth, p.groupPath.length());
        textWidth = juce::jmax (textWidth, p.defaultText.length());
    }

    std::cout << "  " << padLeft ("#", 3) << "  " << padRight ("id", idWidth) << "  " << padRight ("name", nameWidth)
              << "  " << padRight ("group", groupWidth) << "  " << padRight ("default", textWidth) << "  normalised\n";
    for (const auto& p : parameters)
    {
        std::cout << "  " << padLeft (juce::String (p.index), 3) << "  " << padRight (shownId (p), idWidth) << "  "
                  << padRight (p.name, nameWidth) << "  " << padRight (p.groupPath.isEmpty() ? "-" : p.groupPath, groupWidth)
                  << "  " << padRight (p.defaultText, textWidth) << "  " << juce::String (p.defaultValue, 4)
                  << (p.isHostBypass ? "  (VST3 wrapper's bypass)" : "") << "\n";
    }
    if (std::any_of (parameters.begin(), parameters.end(), [] (const ParameterInfo& p) { return p.stringId.isEmpty(); }))
        std::cout << "  (#N: the VST3 parameter number, where the plug-in's own id is not known)\n";
    return 0;
}

int runRender (const Arguments& args)
{
    const auto& inPath = args.positional[1];
    const auto& outPath = args.positional[2];
    const auto input = readWav (inPath);

    if (args.rate.has_value() && std::abs (*args.rate - input.sampleRate) > 1.0e-6)
        throw UsageError { "--rate " + juce::String (*args.rate) + " does not match the " + juce::String (input.sampleRate)
                           + " Hz of " + inPath + " (this host does not resample)" };
    const double rate = input.sampleRate;

    auto loaded = loadVst3 (args.positional[0], rate, args.block);
    auto& plugin = *loaded.instance;
    const auto plan = applyLayoutFor (plugin, input.audio.getNumChannels());

    juce::StringArray applied;
    if (args.preset.isNotEmpty())
        applied.add ("preset " + args.preset + " (" + applyPreset (plugin, args.preset).getFullPathName() + ")");
    for (const auto& setting : args.settings)
    {
        juce::String id, text;
        splitAssignment (setting, id, text);
        try
        {
            applied.add (id + " = " + setParameterFromText (plugin, id, text));
        }
        catch (const HostError& e)
        {
            if (findParameter (plugin, id) == nullptr)
                throw HostError (juce::String (e.what()) + " ('tramlo-host info BUNDLE' lists the ids)");
            throw;
        }
    }

    const auto result = render (plugin, input.audio, plan, rate, args.block);
    const auto levels = measure (result.audio);
    if (! levels.finite)
        throw HostError ("the plug-in's output holds NaN or infinite samples; " + outPath + " not written");
    writeWav (outPath, result.audio, rate, 24);

    const double seconds = input.audio.getNumSamples() / rate;
    std::cout << identityLine (loaded.description) << "\n"
              << "  input      " << inPath << ": " << juce::String (seconds, 2) << " s, " << rate << " Hz, "
              << input.audio.getNumChannels() << " ch\n"
              << "  layout     " << plan.describe() << ", blocks of " << args.block << "\n";
    for (const auto& line : applied)
        std::cout << (line.startsWith ("preset ") ? "  preset     " + line.fromFirstOccurrenceOf ("preset ", false, false)
                                                  : "  set        " + line) << "\n";
    std::cout << "  output     " << outPath << ": " << result.audio.getNumChannels() << " ch, 24-bit\n"
              << "  level      peak " << formatDb (levels.peakDb) << ", RMS " << formatDb (levels.rmsDb) << "\n"
              << "  speed      " << speedText (seconds, result.processingSeconds) << "\n";
    return 0;
}

int runDemo (const Arguments& args)
{
    const double rate = args.rate.value_or (48000.0);
    const auto& outPath = args.positional[1];

    auto loaded = loadVst3 (args.positional[0], rate, args.block);
    auto& plugin = *loaded.instance;
    const auto parameters = describeParameters (plugin);
    const auto presetFile = args.preset.isNotEmpty() ? applyPreset (plugin, args.preset) : juce::File();

    const auto phrase = makeDemoPhrase (rate);
    if (args.writeInput.isNotEmpty())
        writeWav (args.writeInput, phrase, rate, 24);

    const auto plan = applyLayoutFor (plugin, 1);
    const auto result = render (plugin, phrase, plan, rate, args.block);
    const auto in = measure (phrase);
    const auto out = measure (result.audio);
    if (! out.finite)
        throw HostError ("the plug-in's output holds NaN or infinite samples; " + outPath + " not written");
    writeWav (outPath, result.audio, rate, 24);

    const double seconds = phrase.getNumSamples() / rate;
    const auto outChannels = result.audio.getNumChannels();
    std::cout << "tramlo-host demo\n"
              << "  plug-in      " << identityLine (loaded.description) << "\n"
              << "  bundle       " << loaded.description.fileOrIdentifier << "\n"
              << "  parameters   " << parameterCountText (parameters) << "\n"
              << "  input        built-in DI phrase: " << juce::String (seconds, 1) << " s, mono, " << rate
              << " Hz, peak " << formatDb (in.peakDb) << ", RMS " << formatDb (in.rmsDb) << "\n";
    if (args.writeInput.isNotEmpty())
        std::cout << "               saved to " << args.writeInput << "\n";
    std::cout << "  processing   " << plan.describe() << ", blocks of " << args.block << ", "
              << (args.preset.isNotEmpty() ? "preset " + args.preset : juce::String ("default settings")) << "\n";
    if (args.preset.isNotEmpty())
        std::cout << "               from " << presetFile.getFullPathName() << "\n";
    std::cout << "  output       " << outPath << " (" << (outChannels == 2 ? juce::String ("stereo") : juce::String (outChannels) + " ch")
              << ", 24-bit)\n"
              << "               peak " << formatDb (out.peakDb) << ", RMS " << formatDb (out.rmsDb) << "\n"
              << "  speed        " << speedText (seconds, result.processingSeconds) << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc > 1 && juce::String (argv[1]) == "show")
        return runShowCommand (argc, argv);
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--help" || arg == "-h" || (i == 1 && arg == "help"))
        {
            std::cout << usageText;
            return 0;
        }
    }

    Arguments args;
    try
    {
        args = parseArguments (argc, argv);
    }
    catch (const UsageError& e)
    {
        std::cerr << "tramlo-host: " << e.message << " (see tramlo-host --help)\n";
        return 2;
    }

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        try
        {
            status = args.command == "info" ? runInfo (args) : args.command == "render" ? runRender (args) : runDemo (args);
        }
        catch (const UsageError& e)
        {
            std::cerr << "tramlo-host: " << e.message << "\n";
            status = 2;
        }
        catch (const HostError& e)
        {
            std::cerr << "tramlo-host: " << e.what() << "\n";
            status = 1;
        }
    }
    return status;
}
