// Thread stops next to the wrap of the framework's 32-bit millisecond counter
// (every 49.7 days of uptime), through the built bundle as a host loads it.
//
// Each run is a child process of this program with the clock shim preloaded
// (tests/window/clock_offset.c): the child loads the bundle, brings the
// instance to the moment under test, raises SIGUSR2 so that the counter wraps
// a chosen time later, and does what a host does at that moment. A thread
// stop whose time-out spans the wrap is what the framework misjudges: it
// kills the thread ("killing thread by force") and the process aborts. Every
// run must end normally, and none may kill a thread.
//
// TRAMLO_WRAP_RUNS=N sets the runs of each case (default 4); --stress runs
// every case 50 times, only with TRAMLO_WINDOW_STRESS=1 (else it skips, exit
// status 77). TRAMLO_WRAP_BUNDLE=PATH loads another bundle.
#include "EditorWindow.h"
#include "PluginHost.h"
#include "engine/MillisecondCounter.h"

#include "../common/TestMainWithTemporaryHome.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using namespace tramlo::host;

constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr const char* childFlag = "--wrap-child";
constexpr const char* doneLine = "wrap-child done";
constexpr const char* killedText = "killing thread by force";

juce::String bundlePath()
{
    if (const char* other = std::getenv ("TRAMLO_WRAP_BUNDLE"); other != nullptr && *other != 0)
        return other;
    return TRAMLO_VST3_BUNDLE;
}

//==============================================================================
// The child: one run.

void processSilence (juce::AudioPluginInstance& instance, int blocks)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        buffer.clear();
        instance.processBlock (buffer, midi);
    }
}

// A preset naming every IR in the folder as cab 1's library: handed to the
// instance as its state, it starts a background load of all of them.
void startUserIrLoad (juce::AudioPluginInstance& instance, const juce::File& irFolder)
{
    juce::String irs;
    for (const auto& file : irFolder.findChildFiles (juce::File::findFiles, false, "*.wav"))
        irs << "<IR path=\"" << file.getFullPathName() << "\"/>";
    const auto preset = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tramloParams><USER_CABS><CAB slot=\"1\" selected=\"1\">"
                        + irs + "</CAB><CAB slot=\"2\" selected=\"0\"/></USER_CABS></tramloParams>\n";
    instance.setStateInformation (preset.toRawUTF8(), (int) preset.getNumBytesAsUTF8());
}

std::unique_ptr<juce::AudioPluginInstance> preparedInstance()
{
    auto instance = loadVst3 (bundlePath(), rate, block).instance;
    applyLayoutFor (*instance, 2);
    prepare (*instance, rate, block);
    processSilence (*instance, 20);
    return instance;
}

// The counter now wraps the time given to the shim later.
void placeWrap()
{
    std::raise (SIGUSR2);
}

void sleepPastWrap()
{
    const auto left = Kestrix::rt::millisecondsUntilWrap (juce::Time::getMillisecondCounter());
    if (left < 60000)
        juce::Thread::sleep ((int) left + 300);
}

int runChild (const juce::String& scenario, const juce::File& irFolder)
{
    {
        juce::ScopedJuceInitialiser_GUI framework;
        keepShutdownClearOfCounterWrap();

        if (scenario == "instance")
        {
            // One instance goes while another keeps the plug-in's framework up:
            // the instance's own teardown only.
            auto staying = preparedInstance();
            auto going = preparedInstance();
            startUserIrLoad (*going, irFolder);
            placeWrap();
            going.reset();
            sleepPastWrap();
        }
        else if (scenario == "unload")
        {
            // The last instance goes and the module is unloaded (when this
            // program's framework shuts down, right after).
            auto instance = preparedInstance();
            startUserIrLoad (*instance, irFolder);
            placeWrap();
            instance.reset();
        }
        else if (scenario == "editor")
        {
            // The editor closes while the instance plays on. This program's
            // own X connection comes before the plug-in's (as in the tool).
            if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            {
                std::fprintf (stderr, "no display\n");
                return 3;
            }
            watchXErrors (PluginXErrors::end);
            auto instance = preparedInstance();
            std::fprintf (stderr, "prepared\n");
            SilenceFeeder feeder (*instance, rate, block);
            feeder.start();
            auto window = std::make_unique<EditorWindow> (std::unique_ptr<juce::AudioProcessorEditor> (instance->createEditorIfNeeded()),
                                                          "tramlo");
            if (! dispatchMessagesUntil ([&] { return window->pluginWindowId() != 0; }, 20000))
            {
                std::fprintf (stderr, "the editor did not show\n");
                return 3;
            }
            dispatchMessagesFor (200);
            std::fprintf (stderr, "editor shown\n");
            placeWrap();
            window.reset();
            std::fprintf (stderr, "editor closed\n");
            dispatchMessagesFor (500);
            sleepPastWrap();
            std::fprintf (stderr, "past the wrap\n");
            feeder.stop();
            instance->releaseResources();
        }
        else
        {
            std::fprintf (stderr, "unknown scenario %s\n", scenario.toRawUTF8());
            return 2;
        }
    }
    std::printf ("%s\n", doneLine);
    return 0;
}

//==============================================================================
// The parent: runs children and tells what became of them.

struct ChildResult
{
    bool exitedNormally = false;
    int status = -1;  // the exit status, or the signal that ended it
    std::string output;

    bool killedAThread() const { return output.find (killedText) != std::string::npos; }
    bool ok() const { return exitedNormally && status == 0 && ! killedAThread() && output.find (doneLine) != std::string::npos; }
};

ChildResult runProcess (const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment)
{
    std::vector<std::string> environment (extraEnvironment);
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        const auto name = entry.substr (0, entry.find ('=') + 1);
        if (std::none_of (extraEnvironment.begin(), extraEnvironment.end(), [&] (const std::string& x) { return x.rfind (name, 0) == 0; }))
            environment.push_back (entry);
    }
    std::vector<char*> argv, envp;
    for (const auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    for (const auto& e : environment)
        envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);

    ChildResult result;
    int pipeEnds[2];
    if (::pipe (pipeEnds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);
    if (spawned == 0)
    {
        // A run that has not ended within two minutes is ended here.
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 120000.0;
        char buffer[4096];
        for (;;)
        {
            pollfd readable { pipeEnds[0], POLLIN, 0 };
            const auto left = giveUpAt - juce::Time::getMillisecondCounterHiRes();
            if (left <= 0.0 || ::poll (&readable, 1, (int) left) <= 0)
            {
                result.output += "\n(the run did not end within two minutes)\n";
                ::kill (pid, SIGKILL);
                break;
            }
            const auto n = ::read (pipeEnds[0], buffer, sizeof (buffer));
            if (n <= 0)
                break;
            result.output.append (buffer, (size_t) n);
        }
        int state = 0;
        ::waitpid (pid, &state, 0);
        result.exitedNormally = WIFEXITED (state);
        result.status = WIFEXITED (state) ? WEXITSTATUS (state) : WTERMSIG (state);
    }
    ::close (pipeEnds[0]);
    return result;
}

int runsPerCase()
{
    if (const char* runs = std::getenv ("TRAMLO_WRAP_RUNS"); runs != nullptr && std::atoi (runs) > 0)
        return std::atoi (runs);
    return 4;
}

class ThreadStopsAtTheWrap : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Enough IRs that their load is still running when the instance goes.
        irFolder = new juce::File (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("wrap irs"));
        irFolder->createDirectory();
        juce::WavAudioFormat wav;
        juce::AudioBuffer<float> ir (1, 24000);
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample (0, i, (i % 2 == 0 ? 0.5f : -0.5f) * std::pow (0.9995f, (float) i));
        for (int n = 1; n <= 200; ++n)
        {
            std::unique_ptr<juce::OutputStream> out (irFolder->getChildFile ("ir " + juce::String (n) + ".wav").createOutputStream());
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), rate, 1, 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            out.release();
            writer->writeFromAudioSampleBuffer (ir, 0, ir.getNumSamples());
        }
    }

    static void TearDownTestSuite()
    {
        delete irFolder;
        irFolder = nullptr;
    }

    // Runs the scenario in children, four at a time, the counter wrapping
    // wrapMs after the moment under test; expects every run to end well.
    static void expectCleanRuns (const char* what, const char* scenario, int wrapMs)
    {
        const int runs = runsPerCase();
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
        std::vector<ChildResult> results;
        for (int first = 0; first < runs; first += 4)
        {
            std::vector<std::future<ChildResult>> batch;
            for (int i = first; i < std::min (runs, first + 4); ++i)
            {
                const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                      .getChildFile (juce::String (scenario) + " " + juce::String (wrapMs) + " " + juce::String (i));
                home.createDirectory();
                batch.push_back (std::async (std::launch::async, [=] {
                    return runProcess ({ self, childFlag, scenario, irFolder->getFullPathName().toStdString() },
                                       { "LD_PRELOAD=" TRAMLO_CLOCK_SHIM, "TRAMLO_CLOCK_WRAP_ON_SIGNAL_MS=" + std::to_string (wrapMs),
                                         "HOME=" + home.getFullPathName().toStdString() });
                }));
            }
            for (auto& run : batch)
                results.push_back (run.get());
        }

        const auto killed = std::count_if (results.begin(), results.end(), [] (const ChildResult& r) { return r.killedAThread(); });
        const auto failed = std::count_if (results.begin(), results.end(), [] (const ChildResult& r) { return ! r.ok(); });
        const auto aborted = std::count_if (results.begin(), results.end(),
                                            [] (const ChildResult& r) { return ! r.exitedNormally && r.status == SIGABRT; });
        std::printf ("[wrap] %s, the wrap %d ms on: %d runs, %d killed a thread, %d aborted, %d failed\n", what, wrapMs, runs,
                     (int) killed, (int) aborted, (int) failed);
        for (const auto& r : results)
            if (! r.ok())
            {
                ADD_FAILURE() << what << ", the wrap " << wrapMs << " ms on: the run "
                              << (r.exitedNormally ? "exited with status " : "was ended by signal ") << r.status
                              << (r.killedAThread() ? " after killing a thread" : "") << "; its output:\n" << r.output;
                break;
            }
    }

    static juce::File* irFolder;
};

juce::File* ThreadStopsAtTheWrap::irFolder = nullptr;

bool hasDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}
} // namespace

// The instance's own teardown: its user-IR worker is stopped (the framework's
// thread pool stopped its thread with a 500 ms time-out).
TEST_F (ThreadStopsAtTheWrap, AnInstanceGoesWhileAnotherStays)
{
    expectCleanRuns ("an instance destroyed while another stays (user IRs loading)", "instance", 250);
}

// The last instance: its teardown, then the plug-in's framework shuts down
// (its timer thread, a 4 s time-out), then the module is unloaded.
TEST_F (ThreadStopsAtTheWrap, TheLastInstanceGoesAndTheModuleIsUnloaded)
{
    for (const int wrapMs : { 250, 2000 })
        expectCleanRuns ("the last instance destroyed and the module unloaded (user IRs loading)", "unload", wrapMs);
}

TEST_F (ThreadStopsAtTheWrap, AnEditorCloses)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display (scripts/with-display.sh gives one)";
    for (const int wrapMs : { 250, 2000 })
        expectCleanRuns ("an editor closed while the instance plays", "editor", wrapMs);
}

int main (int argc, char** argv)
{
    if (argc == 4 && std::string (argv[1]) == childFlag)
        return runChild (argv[2], juce::File (argv[3]));
    if (argc == 2 && std::string (argv[1]) == "--stress")
    {
        const char* asked = std::getenv ("TRAMLO_WINDOW_STRESS");
        if (asked == nullptr || std::string (asked) != "1")
        {
            std::printf ("SKIPPED: a long run; TRAMLO_WINDOW_STRESS=1 runs it\n");
            return 77;
        }
        ::setenv ("TRAMLO_WRAP_RUNS", "50", 0);
        argc = 1;
    }
    return runTestsWithTemporaryHome (argc, argv, "tramlo-wrap");
}
