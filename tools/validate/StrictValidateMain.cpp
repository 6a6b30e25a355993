// tramlo-strict-validate: a strict validation of the built plug-in through JUCE's
// VST3 hosting: repeated open/close, buses, audio at several rates and block
// sizes, parameter fuzzing, state restoration and damaged states, automation
// from another thread while processing, prepare/release cycles and the editor.
//
//   tramlo-strict-validate <bundle.vst3> [--seed N] [--repeat N]
//
// Prints one line per check and a closing tally; exits 0 only when every check
// passes.
#include "StrictValidate.h"

#include <cstdio>
#include <cstdlib>

using namespace tramlo;
using namespace tramlo::strict;

namespace
{
void usage()
{
    std::fprintf (stderr, "usage: tramlo-strict-validate <bundle.vst3> [--seed N] [--repeat N]\n");
}

bool parse (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--seed" && i + 1 < argc)
            options.seed = (std::uint32_t) std::strtoul (argv[++i], nullptr, 10);
        else if (arg == "--repeat" && i + 1 < argc)
            options.repeat = std::max (1, std::atoi (argv[++i]));
        else if (options.bundle.empty() && ! arg.empty() && arg[0] != '-')
            options.bundle = arg;
        else
            return false;
    }
    return ! options.bundle.empty();
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        usage();
        return 2;
    }

    validate::Report report;
    std::printf ("tramlo-strict-validate: %s (seed %u, repeat %d)\n", options.bundle.c_str(), options.seed, options.repeat);
    std::fflush (stdout);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());

        const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (options.bundle));
        juce::OwnedArray<juce::PluginDescription> found;
        juce::VST3PluginFormat vst3;
        vst3.findAllTypesForFile (found, bundle.getFullPathName());
        if (! report.check ("strict.scan", found.size() == 1,
                            std::to_string (found.size()) + " plug-ins found in " + bundle.getFullPathName().toStdString()))
            return report.finish();

        for (int run = 0; run < options.repeat; ++run)
        {
            Context ctx (report, formats, *found[0], options.seed + (std::uint32_t) run);
            if (options.repeat > 1)
            {
                ctx.suffix = "#" + std::to_string (run + 1);
                std::printf ("run %d of %d (seed %u)\n", run + 1, options.repeat, ctx.seed);
            }

            if (run == 0)
                checkDescription (ctx);
            const std::pair<const char*, void (*) (Context&)> groups[] = {
                { "strict.open_close", checkOpenClose }, { "strict.buses", checkBuses },
                { "strict.audio", checkAudio }, { "strict.parameters", checkParameters },
                { "strict.state", checkState }, { "strict.threading", checkThreading },
                { "strict.prepare_release", checkPrepareRelease }, { "strict.editor", checkEditor },
            };
            for (const auto& [group, check] : groups)
            {
                report.begin (ctx.name (group));
                check (ctx);
            }
        }

        // Let the plug-ins' last asynchronous messages run before shutdown.
        report.begin ("shutdown");
        pump (50);
    }
    return report.finish();
}
