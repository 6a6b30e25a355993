// tramlo-host: loads a VST3 bundle headless and reports on it, renders WAV
// files through it, plays it the built-in demo phrase, or lists its presets.
#include "AudioFiles.h"
#include "CabNames.h"
#include "DemoSignal.h"
#include "HostedParameters.h"
#include "PluginHost.h"
#include "PluginPresets.h"
#include "ShowEditor.h"
#include "UserIrMessages.h"
#include "engine/SampleRates.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <vector>

using namespace tramlo::host;

namespace
{
// Shown by main for --help, -h or a first argument of "help". The show command's options are not
// listed here, because main hands show to runShowCommand before this text is ever considered.
constexpr const char* usageText = R"(usage: tramlo-host COMMAND ARGS [OPTIONS]

commands:
  info BUNDLE
      the plug-in's identity, bus layouts, latency, tail and parameters, with
      the factory cab names that cab1Index and cab2Index take
  presets BUNDLE
      the ids of the presets the plug-in's preset browser lists
  render BUNDLE IN.wav OUT.wav [--rate R] [--block N] [--state FILE] [--preset ID] [--set ID=VALUE ...]
                               [--tail SECONDS] [--preroll SECONDS]
      processes a mono or stereo WAV file; OUT.wav is 24-bit, at the same rate,
      with the plug-in's output channels, as long as IN.wav plus the tail
  demo BUNDLE OUT.wav [--rate R] [--block N] [--preset ID] [--write-input DI.wav]
                      [--tail SECONDS] [--preroll SECONDS]
      renders the built-in guitar DI phrase (10 s, mono), at default settings
      or with a preset
  show BUNDLE [--state FILE] [--preset ID] [--set ID=VALUE ...]
      opens the plug-in's editor in a window, as a host does; commands on
      standard input read the plug-in back (tramlo-host show --help)

options:
  --rate R           sample rate in Hz (render: must match IN.wav, no
                     resampling; demo: default 48000)
  --block N          block size in samples (default 512)
  --state FILE       render: restores a state the plug-in saved (show's 'state
                     FILE' writes one) before --preset and --set, and lets its
                     user IRs load; a state the plug-in would not apply (or a
                     host would drop, such as a bare preset file) fails (1)
  --preset ID        loads one of the plug-in's presets first, through the
                     plug-in's own preset loading (its user IRs too):
                     "Factory/Stadium Sized", "User/My Sound"
                     ('tramlo-host presets BUNDLE' lists them)
  --set ID=VALUE     sets a parameter before processing (after --preset): the plug-in's own text
                     ("-6 dB", "Off", "SAFE") or a plain number in the
                     parameter's units; cab1Index and cab2Index also take a
                     factory cab name ("AGATE II"); repeatable; ids as listed by info
  --tail SECONDS     silence processed after the input and kept, so the
                     plug-in rings out (default: the tail the plug-in reports;
                     0 cuts the output at the input's length)
  --preroll SECONDS  silence processed before the input and dropped, so the
                     plug-in's start-up fades are over when the input begins
                     (default 0.1, rounded up to whole blocks; 0: none)
  --write-input P    demo: also writes the dry DI phrase to P
  -h, --help         this text

A state or preset whose user IR files cannot be loaded (missing, unreadable)
renders as the plug-in plays it then; what the plug-in's editor would say goes
to standard error ("tramlo-host: user IRs: ...") and the status stays 0.

exit status: 0 done, 1 failed while running (bundle, files, plug-in),
             2 bad usage (unknown command, option, parameter id, preset or value)
)";

// Everything parseArguments reads from the command line, handed whole to the command's run
// function.
struct Arguments
{
    juce::String command;
    std::vector<juce::String> positional;
    // Empty unless --rate is given: render only compares it with the WAV's own rate, and demo
    // falls back to 48000.
    std::optional<double> rate;
    int block = 512;
    // The raw "ID=VALUE" texts in command-line order, each already checked by splitAssignment and
    // split again by applySetting.
    std::vector<juce::String> settings;
    juce::String preset;
    juce::String writeInput;
    juce::String stateFile;
    // The --tail and --preroll values; an unset tail lets render use the tail the plug-in reports.
    RenderOptions render;
};

int runInfo (const Arguments&);
int runPresets (const Arguments&);
int runRender (const Arguments&);
int runDemo (const Arguments&);

// Every command: its arguments, its options and what runs it.
struct Command
{
    const char* name;
    const char* shape;
    // The exact number of non-option arguments the command needs; parseArguments refuses any other
    // count.
    size_t positionalCount;
    // The only options this command accepts, for example --state for render only; any other option
    // is a usage error.
    std::vector<juce::String> options;
    int (*run) (const Arguments&);
};

// The show command is not in this table, because main routes it to runShowCommand before any
// parsing happens.
const std::vector<Command>& commands()
{
    static const std::vector<Command> table {
        { "info", "info BUNDLE", 1, {}, runInfo },
        { "presets", "presets BUNDLE", 1, {}, runPresets },
        { "render", "render BUNDLE IN.wav OUT.wav", 3, { "--rate", "--block", "--state", "--preset", "--set", "--tail", "--preroll" }, runRender },
        { "demo", "demo BUNDLE OUT.wav", 2, { "--rate", "--block", "--preset", "--write-input", "--tail", "--preroll" }, runDemo },
    };
    return table;
}

const Command* findCommand (const juce::String& name)
{
    for (const auto& command : commands())
        if (name == command.name)
            return &command;
    return nullptr;
}

// The text may contain only digits and dots, so a minus sign or exponent is refused. Empty text
// reads as 0 and fails the lower bound; "44100" and "48000." are both accepted.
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
    // The six-digit cap keeps getIntValue from overflowing. For example, "99999999999" is refused
    // on its length, while "999999" parses and then fails the 65536 bound.
    if (value.isEmpty() || ! value.containsOnly ("0123456789") || value.length() > 6 || value.getIntValue() < 1
        || value.getIntValue() > 65536)
        throw UsageError { "--block wants a block size between 1 and 65536 samples, not '" + text + "'" };
    return value.getIntValue();
}

// Only digits and at most one dot are accepted, so negative values and "1.2.3" are refused, and
// "." alone is refused as well; the result is between 0 and most.
double parseSeconds (const juce::String& option, const juce::String& text, double most)
{
    const auto value = text.trim();
    if (value.isEmpty() || ! value.containsOnly ("0123456789.") || value.indexOfChar ('.') != value.lastIndexOfChar ('.')
        || value == "." || value.getDoubleValue() > most)
        throw UsageError { option + " wants seconds from 0 to " + juce::String (most, 0) + ", not '" + text + "'" };
    return value.getDoubleValue();
}

// Options take either the "--name=value" or "--name value" form. In the second form the next
// argument is used as the value even if it starts with "--", so "--rate --block" gives parseRate
// the text "--block", which it refuses. Arguments that do not start with "--", and "--" itself,
// are positional. The positional count is checked only after every option has been read.
Arguments parseArguments (int argc, char** argv)
{
    Arguments args;
    if (argc < 2)
        throw UsageError { "no command given" };

    args.command = juce::String::fromUTF8 (argv[1]);
    const auto* command = findCommand (args.command);
    if (command == nullptr)
        throw UsageError { "unknown command '" + args.command + "'" };
    const auto& allowed = command->options;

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
        // A value is taken before the option is checked against the allowed list, so an unknown
        // option consumes its neighbour but still fails below. An unknown option given last with
        // no value fails as unknown, not as missing a value.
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
            // The whole text is stored, not the split parts; applySetting splits it again once the
            // plug-in is loaded.
            args.settings.push_back (value);
        }
        else if (name == "--tail")
            args.render.tailSeconds = parseSeconds (name, value, 600.0);
        else if (name == "--preroll")
            args.render.prerollSeconds = parseSeconds (name, value, 10.0);
        else if (name == "--write-input")
            args.writeInput = value;
        else if (name == "--state")
            args.stateFile = value;
        else if (name == "--preset")
        {
            if (value.trim().isEmpty())
                throw UsageError { "--preset wants a preset id such as \"Factory/Stadium Sized\"" };
            args.preset = value;
        }
    }

    if (args.positional.size() != command->positionalCount)
        throw UsageError { "expected " + juce::String (command->shape) + " (" + juce::String ((int) args.positional.size())
                           + " argument" + (args.positional.size() == 1 ? "" : "s") + " given)" };
    return args;
}

juce::String padRight (const juce::String& text, int width) { return text.paddedRight (' ', width); }
juce::String padLeft (const juce::String& text, int width) { return text.paddedLeft (' ', width); }

juce::String identityLine (const juce::PluginDescription& d)
{
    return d.name + " " + d.version + " by " + d.manufacturerName + " (" + d.pluginFormatName + ", " + d.category + ")";
}

// For example, 40 parameters of which 39 are the plug-in's own read "40 seen by the host: 39 of
// the plug-in + 1 bypass added by the VST3 wrapper".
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
    // An infinite or NaN value, such as the tail a plug-in reports when it never stops ringing, is
    // printed as a word instead of a number.
    if (! std::isfinite (seconds))
        return "infinite";
    return juce::String (seconds, 3) + " s";
}

juce::String speedText (double audioSeconds, double processingSeconds)
{
    // A zero measured time would divide by zero. As an example, 10 s of audio in 250 ms gives a
    // factor of 40, printed with one decimal as "40.0x"; factors below 10 get two decimals.
    if (processingSeconds <= 0.0)
        return "too fast to measure";
    const double factor = audioSeconds / processingSeconds;
    return juce::String (factor, factor < 10.0 ? 2 : 1) + "x real time (" + juce::String (audioSeconds, 2)
           + " s of audio in " + juce::String (processingSeconds * 1000.0, 1) + " ms of processing)";
}

// The factory cab names when they are the ones this plug-in's cab index
// parameter counts (the same build's table); empty otherwise.
juce::StringArray cabNamesOf (juce::AudioPluginInstance& plugin)
{
    auto names = cabNames();
    auto* cab1 = findParameter (plugin, "cab1Index");
    // The text the parameter shows at its top normalised value 1.0 must equal the number of names
    // in the table. A table of N names therefore matches only a parameter that reads "N" at 1.0.
    if (cab1 == nullptr || cab1->getText (1.0f, 64).trim() != juce::String (names.size()))
        return {};
    return names;
}

// Sets one ID=VALUE from the command line; returns what the plug-in shows.
juce::String applySetting (juce::AudioPluginInstance& plugin, const juce::String& setting)
{
    juce::String id, text;
    // The result is ignored because parseArguments has already refused any setting that does not
    // split.
    splitAssignment (setting, id, text);
    try
    {
        // For a cab index, the text first goes through cabNumberForName. The number the plug-in
        // then shows, minus one, indexes the names, so a shown "3" adds names[2].
        if (isCabIndexParameter (id))
        {
            const auto names = cabNamesOf (plugin);
            const auto number = cabNumberForName (text);
            try
            {
                const auto shown = setParameterFromText (plugin, id, number);
                const auto index = shown.getIntValue() - 1;
                return id + " = " + shown + (juce::isPositiveAndBelow (index, names.size()) ? " (" + names[index] + ")" : "");
            }
            catch (const UsageError&)
            {
                // Without a matching name table there is no range to quote, so the plug-in's own
                // message is rethrown as it stands.
                if (names.isEmpty())
                    throw;
                throw UsageError (id + " takes a cab number from 1 to " + juce::String (names.size())
                                  + " or a factory cab name from \"" + names[0] + "\" to \"" + names[names.size() - 1]
                                  + "\" ('tramlo-host info BUNDLE' lists them), not '" + text + "'");
            }
        }
        return id + " = " + setParameterFromText (plugin, id, text);
    }
    catch (const UsageError& e)
    {
        // When the id is not a parameter at all, a hint pointing to info is added. When the id
        // exists, the value was the problem and the message passes through unchanged.
        if (findParameter (plugin, id) == nullptr)
            throw UsageError (juce::String (e.what()) + " ('tramlo-host info BUNDLE' lists the ids)");
        throw;
    }
}

// What the plug-in's editor would tell the user about the IR files its state
// or preset names (one that is missing, say), on standard error: the render is
// made all the same, as the plug-in plays it.
void reportUserIrMessages (juce::AudioPluginInstance& plugin)
{
    // Newlines are replaced so that each message takes one line of standard error behind the
    // prefix; the status is unaffected.
    for (const auto& message : takeUserIrMessages (plugin))
        std::cerr << "tramlo-host: user IRs: " << message.replace ("\n", " ") << "\n";
}

// Returns the file the preset came from. Only a UsageError gets the hint about the presets
// command; a HostError passes through unchanged.
juce::File applyPresetById (juce::AudioPluginInstance& plugin, const juce::String& id, double rate, int block)
{
    try
    {
        return applyPreset (plugin, id, rate, block);
    }
    catch (const UsageError& e)
    {
        throw UsageError (juce::String (e.what()) + " ('tramlo-host presets BUNDLE' lists them)");
    }
}

// "1.500 s = 1.000 s of input + 0.500 s of tail (as the plug-in reports)"
juce::String lengthText (const RenderedAudio& result, const RenderOptions& options, double rate)
{
    // The rendered length minus the tail gives the input part; the pre-roll is already gone from
    // result.audio. A reported tail that is infinite or beyond maxTailSeconds is shown as cut,
    // unless --tail set the length.
    const int inputSamples = result.audio.getNumSamples() - result.tailSamples;
    juce::String text = secondsText (result.audio.getNumSamples() / rate) + " = " + secondsText (inputSamples / rate)
                        + " of input + " + secondsText (result.tailSamples / rate) + " of tail";
    if (options.tailSeconds.has_value())
        text << " (--tail)";
    else if (! std::isfinite (result.reportedTailSeconds) || result.reportedTailSeconds > maxTailSeconds)
        text << " (the plug-in reports " << secondsText (result.reportedTailSeconds) << "; cut to "
             << secondsText (maxTailSeconds) << ", --tail sets it)";
    else
        text << " (as the plug-in reports)";
    return text;
}

juce::String prerollText (const RenderedAudio& result, double rate)
{
    if (result.prerollSamples == 0)
        return "none: the plug-in's start-up fades are in the output";
    return secondsText (result.prerollSamples / rate) + " of silence before the input, not in the output";
}

// Always loads at 48000 Hz with blocks of 512. Bus layouts are tested first, and latency and tail
// are then read only after a stereo layout is applied and the plug-in is prepared. The plug-in's
// resources are released and messages pumped before the parameters are described.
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

    // The widths start at the lengths of the column headers ("id", "name", "group", "default"), so
    // a column is never narrower than its header.
    int idWidth = 2, nameWidth = 4, groupWidth = 5, textWidth = 7;
    // Parameters without a string id are shown by their host-side number with a "#" prefix, which
    // the note printed after the table explains.
    auto shownId = [] (const ParameterInfo& p) { return p.stringId.isNotEmpty() ? p.stringId : "#" + p.hostId; };
    for (const auto& p : parameters)
    {
        idWidth = juce::jmax (idWidth, shownId (p).length());
        nameWidth = juce::jmax (nameWidth, p.name.length());
        groupWidth = juce::jmax (groupWidth, p.groupPath.length());
        textWidth = juce::jmax (textWidth, p.defaultText.length());
    }

    const auto cabs = cabNamesOf (plugin);
    auto noteFor = [&cabs] (const ParameterInfo& p) -> juce::String
    {
        if (p.isHostBypass)
            return "  (VST3 wrapper's bypass)";
        // A default text of "1" gives index 0, so the first factory cab name is shown. The test on
        // the bounds drops any default that does not fall in the name table.
        const auto index = p.defaultText.getIntValue() - 1;
        if (isCabIndexParameter (p.stringId) && juce::isPositiveAndBelow (index, cabs.size()))
            return "  " + cabs[index] + " (factory cabs below)";
        return {};
    };

    std::cout << "  " << padLeft ("#", 3) << "  " << padRight ("id", idWidth) << "  " << padRight ("name", nameWidth)
              << "  " << padRight ("group", groupWidth) << "  " << padRight ("default", textWidth) << "  normalised\n";
    for (const auto& p : parameters)
    {
        std::cout << "  " << padLeft (juce::String (p.index), 3) << "  " << padRight (shownId (p), idWidth) << "  "
                  << padRight (p.name, nameWidth) << "  " << padRight (p.groupPath.isEmpty() ? "-" : p.groupPath, groupWidth)
                  << "  " << padRight (p.defaultText, textWidth) << "  " << juce::String (p.defaultValue, 4)
                  << noteFor (p) << "\n";
    }
    if (std::any_of (parameters.begin(), parameters.end(), [] (const ParameterInfo& p) { return p.stringId.isEmpty(); }))
        std::cout << "  (#N: the VST3 parameter number, where the plug-in's own id is not known)\n";

    if (! cabs.isEmpty())
    {
        // The example uses the second name, or the first when the table holds only one.
        std::cout << "\nfactory cabs: cab1Index and cab2Index take the number or the name (--set cab1Index=\"" << cabs[1 % cabs.size()]
                  << "\")\n";
        constexpr int columns = 4;
        // Names run down the columns, not across. With 10 names, rows is 3, so row 0 holds cabs 1,
        // 4, 7 and 10, row 1 holds 2, 5 and 8, and row 2 holds 3, 6 and 9.
        const int rows = (cabs.size() + columns - 1) / columns;
        for (int row = 0; row < rows; ++row)
        {
            juce::String line;
            for (int column = 0; column < columns; ++column)
                if (const int i = column * rows + row; i < cabs.size())
                    line << padLeft (juce::String (i + 1), 4) << "  " << padRight (cabs[i], 14);
            // trimEnd drops the padding after the last name in the row.
            std::cout << line.trimEnd() << "\n";
        }
    }
    return 0;
}

int runPresets (const Arguments& args)
{
    // Loading the plug-in lays out its presets folder and installs its factory
    // presets, as it does in any host.
    auto loaded = loadVst3 (args.positional[0], 48000.0, 512);
    loaded.instance.reset();
    pumpMessages (20);

    // Exactly what the plug-in's preset browser lists, in its order.
    const auto list = listPresets();
    int factory = 0, user = 0;
    for (const auto& id : list.ids)
    {
        factory += id.startsWith ("Factory/") ? 1 : 0;
        user += id.startsWith ("User/") ? 1 : 0;
    }
    // Ids with neither prefix are counted as coming from older folders and only appear in the
    // summary when there are any.
    const int other = list.ids.size() - factory - user;
    std::cout << "presets in " << list.root.getFullPathName() << ": " << factory << " factory, " << user << " user"
              << (other > 0 ? ", " + juce::String (other) + " from older folders" : juce::String()) << "\n";
    for (const auto& id : list.ids)
        std::cout << "  " << id << "\n";
    return 0;
}

int runRender (const Arguments& args)
{
    const auto& inPath = args.positional[1];
    const auto& outPath = args.positional[2];
    // The WAV is read before the plug-in loads, so a bad file or a --rate that does not match
    // fails without loading the bundle.
    const auto input = readWav (inPath);

    // The plug-in runs at the file's own rate; --rate only serves as a check, within 1e-6 Hz.
    if (args.rate.has_value() && std::abs (*args.rate - input.sampleRate) > 1.0e-6)
        throw UsageError { "--rate " + juce::String (*args.rate) + " does not match the " + juce::String (input.sampleRate)
                           + " Hz of " + inPath + " (this host does not resample)" };
    const double rate = input.sampleRate;

    auto loaded = loadVst3 (args.positional[0], rate, args.block);
    auto& plugin = *loaded.instance;
    // The layout is applied before the state, the preset and the settings, in that order. Each
    // later step can change what an earlier one set, so --set wins over both.
    const auto plan = applyLayoutFor (plugin, input.audio.getNumChannels());

    juce::StringArray applied;
    if (args.stateFile.isNotEmpty())
    {
        // A relative path is resolved against the current working directory, and the message names
        // the full path.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args.stateFile);
        restoreState (plugin, file);
        // The state's user IRs load in the background.
        settleBackgroundLoads (plugin, rate, args.block);
        applied.add ("state " + file.getFullPathName());
    }
    if (args.preset.isNotEmpty())
        applied.add ("preset " + args.preset + " (" + applyPresetById (plugin, args.preset, rate, args.block).getFullPathName() + ")");
    for (const auto& setting : args.settings)
        applied.add (applySetting (plugin, setting));

    const auto result = render (plugin, input.audio, plan, rate, args.block, args.render);
    // Messages are reported before the output is checked, so they reach standard error even when a
    // non-finite output stops the file from being written.
    reportUserIrMessages (plugin);
    const auto levels = measure (result.audio);
    // A NaN or infinite sample stops the write, so a damaged OUT.wav is never left behind.
    if (! levels.finite)
        throw HostError ("the plug-in's output holds NaN or infinite samples; " + outPath + " not written");
    writeWav (outPath, result.audio, rate, 24);

    const double seconds = input.audio.getNumSamples() / rate;
    std::cout << identityLine (loaded.description) << "\n"
              << "  input      " << inPath << ": " << juce::String (seconds, 2) << " s, " << rate << " Hz, "
              << input.audio.getNumChannels() << " ch\n"
              << "  layout     " << plan.describe() << ", blocks of " << args.block << "\n";
    // For a rate outside the plug-in's range this is shown as a note, not an error: the render
    // still succeeds with unchanged audio.
    if (! SampleRates::isSupported (rate))
        std::cout << "  plug-in    " << SampleRates::notSupportedText (rate) << " (it runs at "
                  << SampleRates::describe (SampleRates::lowest) << " to " << SampleRates::describe (SampleRates::highest)
                  << "): the audio passes through unchanged\n";
    // Entries recorded for the state and the preset are tagged with their prefix and relabelled
    // here; every other entry is an "id = shown" line from applySetting.
    for (const auto& line : applied)
        std::cout << (line.startsWith ("preset ") ? "  preset     " + line.fromFirstOccurrenceOf ("preset ", false, false)
                      : line.startsWith ("state ")  ? "  state      " + line.fromFirstOccurrenceOf ("state ", false, false)
                                                    : "  set        " + line) << "\n";
    std::cout << "  pre-roll   " << prerollText (result, rate) << "\n"
              << "  output     " << outPath << ": " << result.audio.getNumChannels() << " ch, 24-bit, "
              << lengthText (result, args.render, rate) << "\n"
              << "  level      peak " << formatDb (levels.peakDb) << ", RMS " << formatDb (levels.rmsDb) << "\n"
              << "  speed      " << speedText (seconds, result.processingSeconds) << "\n";
    return 0;
}

int runDemo (const Arguments& args)
{
    // Unlike render there is no input file, so the rate comes from --rate or defaults to 48000;
    // the phrase is generated at that rate.
    const double rate = args.rate.value_or (48000.0);
    const auto& outPath = args.positional[1];

    auto loaded = loadVst3 (args.positional[0], rate, args.block);
    auto& plugin = *loaded.instance;
    // Parameters are described before any preset is applied, only to count them for the summary.
    const auto parameters = describeParameters (plugin);
    const auto presetFile = args.preset.isNotEmpty() ? applyPresetById (plugin, args.preset, rate, args.block) : juce::File();

    const auto phrase = makeDemoPhrase (rate);
    // The dry phrase is written before the render, so DI.wav exists even if the render fails
    // afterwards.
    if (args.writeInput.isNotEmpty())
        writeWav (args.writeInput, phrase, rate, 24);

    // The phrase is mono, so the layout is applied for one input channel, after the preset.
    const auto plan = applyLayoutFor (plugin, 1);
    const auto result = render (plugin, phrase, plan, rate, args.block, args.render);
    reportUserIrMessages (plugin);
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
    std::cout << "  pre-roll     " << prerollText (result, rate) << "\n"
              << "  output       " << outPath << " (" << (outChannels == 2 ? juce::String ("stereo") : juce::String (outChannels) + " ch")
              << ", 24-bit)\n"
              << "               " << lengthText (result, args.render, rate) << "\n"
              << "               peak " << formatDb (out.peakDb) << ", RMS " << formatDb (out.rmsDb) << "\n"
              << "  speed        " << speedText (seconds, result.processingSeconds) << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // show is dispatched before the help scan, so "show --help" reaches runShowCommand and not the
    // usage text here.
    if (argc > 1 && juce::String (argv[1]) == "show")
        return runShowCommand (argc, argv);
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // --help and -h are recognised in any position, but "help" only as the command. No other
        // parsing happens, so "render --help" prints help even with its arguments missing.
        if (arg == "--help" || arg == "-h" || (i == 1 && arg == "help"))
        {
            std::cout << usageText;
            return 0;
        }
    }

    Arguments args;
    try
    {
        // Usage errors found here exit with status 2 before the framework is initialised.
        args = parseArguments (argc, argv);
    }
    catch (const UsageError& e)
    {
        std::cerr << "tramlo-host: " << e.what() << " (see tramlo-host --help)\n";
        return 2;
    }

    int status = 0;
    {
        // The braces limit the initialiser's lifetime, so the framework shuts down before main
        // returns the status.
        juce::ScopedJuceInitialiser_GUI framework;
        keepShutdownClearOfCounterWrap();
        try
        {
            // findCommand cannot return null here, because parseArguments has already refused
            // unknown commands.
            status = findCommand (args.command)->run (args);
        }
        catch (const UsageError& e)
        {
            std::cerr << "tramlo-host: " << e.what() << "\n";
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
