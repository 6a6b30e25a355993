// tramlo-vst3-validate: a VST3 conformance checker that loads a bundle's module
// by hand and talks to it through the raw VST3 interfaces, the way a host does.
//
//   tramlo-vst3-validate <bundle.vst3> [--seed N]
//
// Prints one line per check and a closing tally; exits 0 only when every check
// passes.
#include "Vst3ConformanceChecks.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

using namespace tramlo;
using namespace tramlo::vst3check;

namespace
{
void usage()
{
    std::fprintf (stderr, "usage: tramlo-vst3-validate <bundle.vst3> [--seed N]\n");
}

// Loads the module again after a full unload and runs one short session.
void checkReload (validate::Report& report, const std::string& binary, std::uint32_t seed)
{
    // The host context and component handler are made outside the inner block so their reference
    // counts can still be read after the module has been closed and every plug-in object from this
    // session is gone.
    HostApplication host;
    ComponentHandler handler;
    validate::Problems problems;
    {
        Module module;
        std::string error;
        if (! module.open (binary, error))
        {
            report.fail ("module.reload", "dlopen failed the second time: " + error);
            return;
        }
        if (! module.enter())
            problems.add ("the entry function failed the second time");
        IPluginFactory* factory = module.getFactory();
        if (factory == nullptr)
        {
            report.fail ("module.reload", "no factory the second time");
            return;
        }

        // Results go to a throwaway Report, and everything the second session finds is gathered
        // into `problems`, so the reload shows up as one single "module.reload" check.
        validate::Report quiet;
        Context ctx { quiet, host, handler };
        ctx.factory = factory;
        // Seeding with seed + 1 gives the second session a random sequence that differs from the
        // first run but is still reproducible from the same --seed.
        ctx.random.seed (seed + 1);
        // If several classes have the audio effect category, the last one wins, because each match
        // overwrites componentCid.
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};
            factory->getClassInfo (i, &info);
            if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                std::memcpy (ctx.componentCid, info.cid, sizeof (TUID));
                ctx.haveComponentClass = true;
            }
        }

        if (! ctx.haveComponentClass)
            problems.add ("no audio module class the second time");
        else
        {
            PluginInstance instance;
            if (! instance.create (factory, ctx.componentCid, static_cast<Vst::IHostApplication*> (&host), &handler))
                problems.add (instance.error);
            else
            {
                Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, Context::maxBlock, Context::sampleRate };
                instance.processor->setupProcessing (setup);
                instance.component->setActive (true);
                instance.processor->setProcessing (true);
                AudioRunner runner (2, 2, Context::maxBlock, Context::sampleRate);
                // This feeds 48 blocks of 1000 noise samples and stops at the first block that
                // fails or produces non-finite output, so at most one processing problem is
                // recorded.
                for (int block = 0; block < 48; ++block)
                {
                    runner.generate (AudioRunner::Signal::noise, 1000, ctx.random);
                    if (runner.process (*instance.processor, 1000) != kResultOk || ! runner.outputFinite (1000))
                    {
                        problems.add ("processing failed after the reload");
                        break;
                    }
                }
                MemoryStream state;
                if (instance.component->getState (&state) != kResultOk || state.bytes().empty())
                    problems.add ("no state after the reload");
                instance.processor->setProcessing (false);
                instance.component->setActive (false);
                // Both counts start at 1, so a destroy that never writes them reads as references
                // left over.
                uint32 componentFinal = 1, controllerFinal = 1;
                if (! instance.destroy (&componentFinal, &controllerFinal) || componentFinal != 0 || controllerFinal != 0)
                    problems.add ("teardown after the reload left references");
            }
        }
        if (factory->release() != 0)
            problems.add ("the factory's last release after the reload did not reach zero");
        if (! module.close())
            problems.add ("the exit function failed the second time");
    }
    // This runs after the inner block closes, so any reference the plug-in still holds to the host
    // objects has outlived its own module.
    if (host.references() != 0 || handler.references() != 0)
        problems.add ("host objects still referenced after the second session");
    report.check ("module.reload", problems.empty(), problems.str());
}
} // namespace

int main (int argc, char** argv)
{
    std::string bundle;
    // A fixed default seed keeps runs reproducible, and --seed N overrides it. A non-numeric N
    // parses as 0, and a trailing --seed with no value falls through and is taken as the bundle or
    // rejected as an extra argument.
    std::uint32_t seed = 20240611;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--seed" && i + 1 < argc)
            seed = (std::uint32_t) std::strtoul (argv[++i], nullptr, 10);
        else if (arg == "--help" || arg == "-h")
        {
            usage();
            return 0;
        }
        else if (bundle.empty())
            bundle = arg;
        else
        {
            usage();
            return 2;
        }
    }
    if (bundle.empty())
    {
        usage();
        return 2;
    }

    validate::Report report;
    std::printf ("tramlo-vst3-validate: %s (seed %u)\n", bundle.c_str(), seed);

    const auto binary = Module::binaryPathForBundle (bundle);
    struct stat info {};
    // A missing binary, or a path that is not a regular file, ends the run before any dlopen is
    // attempted.
    if (! report.check ("module.binary_present", stat (binary.c_str(), &info) == 0 && S_ISREG (info.st_mode),
                        binary + " is missing"))
        return report.finish();

    HostApplication host;
    ComponentHandler handler;
    report.begin ("module");
    {
        Module module;
        std::string error;
        if (! report.check ("module.load", module.open (binary, error), error))
            return report.finish();

        // The message names each export that is missing, for example "missing exports: ModuleExit"
        // when only the exit function is absent.
        report.check ("module.exports", module.exportsFactory() && module.hasEntry() && module.hasExit(),
                      std::string ("missing exports:") + (module.exportsFactory() ? "" : " GetPluginFactory")
                          + (module.hasEntry() ? "" : " ModuleEntry") + (module.hasExit() ? "" : " ModuleExit"));
        report.check ("module.entry", module.enter(), "the entry function returned false");

        IPluginFactory* factory = module.getFactory();
        if (! report.check ("module.factory", factory != nullptr, "GetPluginFactory returned null"))
            return report.finish();

        // Context carries the shared report, host and handler into checkFactory and checkInstance.
        // The factory and random seed must be set before those calls.
        Context ctx { report, host, handler };
        ctx.factory = factory;
        ctx.random.seed (seed);

        report.begin ("factory");
        checkFactory (ctx);
        checkInstance (ctx);
        report.begin ("teardown");

        // This is the last release of the factory this code holds, so the count it returns is
        // expected to reach exactly zero.
        const auto factoryFinal = factory->release();
        report.check ("teardown.factory_release", factoryFinal == 0,
                      "the factory's last release returned " + std::to_string (factoryFinal));

        validate::Problems problems;
        if (host.references() != 0 || host.wasOverReleased())
            problems.add ("the host context has ", host.references(), " references left",
                          host.wasOverReleased() ? " and was over-released" : "");
        if (handler.references() != 0 || handler.wasOverReleased())
            problems.add ("the component handler has ", handler.references(), " references left",
                          handler.wasOverReleased() ? " and was over-released" : "");
        // Message::live and AttributeList::live count instances that are still alive, so any
        // nonzero value means the plug-in kept or leaked messages.
        if (Message::live() != 0 || AttributeList::live() != 0)
            problems.add (Message::live(), " messages and ", AttributeList::live(), " attribute lists were never released");
        report.check ("teardown.host_objects_released", problems.empty(), problems.str());

        report.check ("module.exit", module.close(), "the exit function returned false");
    }

    // This is recorded as a note rather than a check, because whether dlclose really unmaps the
    // binary does not decide pass or fail.
    report.note ("module.unload", Module::isStillLoaded (binary)
                                      ? "the binary stays mapped after dlclose (it exports unique symbols), so the reload reuses it"
                                      : "the binary was unmapped by dlclose");
    report.begin ("module.reload");
    checkReload (report, binary, seed);

    return report.finish();
}
