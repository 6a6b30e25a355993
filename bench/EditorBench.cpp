// tramlo-editor-bench: what the plug-in's editor costs a host, measured on the
// built bundle loaded through the framework's VST3 hosting, with the editor in
// a real top-level window: the time to open it and the CPU it takes while
// idle, at 100 % and 200 %, against an empty framework window of the same
// size opened and left idle in the same run, and while the UNMUD meter moves
// (a loud low tone with UNMUD on), with the plug-in's audio cost (silence fed
// on its own thread all along) beside it. Prints a table; exits
// 0 when measured, 77 without an X display, 1 when the harness cannot run.
//
//   tramlo-editor-bench [--quick] [--seconds S] [--opens N] [BUNDLE]

#include "EditorWindow.h"
#include "HostedParameters.h"
#include "PluginHost.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using namespace tramlo::host;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int designWidth = 992, designHeight = 640;

struct Options
{
    double idleSeconds = 3.0;
    int opens = 5;
    std::string bundle = TRAMLO_VST3_BUNDLE;
};

// CPU seconds of every thread of this process but one, read from each
// thread's own CPU clock (the kernel's clock id for a thread id).
double cpuSecondsExcept (int excludedThread)
{
    double total = 0.0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator ("/proc/self/task", error); ! error && it != std::filesystem::directory_iterator();
         it.increment (error))
    {
        const int tid = std::atoi (it->path().filename().c_str());
        if (tid <= 0 || tid == excludedThread)
            continue;
        const clockid_t clock = (clockid_t) ((~(unsigned) tid) << 3) | 6; // per-thread, scheduler clock
        timespec t {};
        if (::clock_gettime (clock, &t) == 0)
            total += (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }
    return total;
}

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// The baseline: a framework window of the same kind and size holding nothing
// but an opaque component.
struct EmptyContent : juce::Component
{
    EmptyContent (int w, int h)
    {
        setOpaque (true);
        setSize (w, h);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff171717)); }
};

class EmptyWindow : public juce::DocumentWindow
{
public:
    EmptyWindow (int w, int h) : juce::DocumentWindow ("empty", juce::Colours::black, juce::DocumentWindow::closeButton, false)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (new EmptyContent (w, h), true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
        addToDesktop (getDesktopWindowStyleFlags());
        toFront (true);
    }
    void closeButtonPressed() override {}
    unsigned long nativeWindowId() const { return getPeer() != nullptr ? (unsigned long) (juce::pointer_sized_uint) getPeer()->getNativeHandle() : 0; }
};

std::string temporaryHome;

[[noreturn]] void fail (const std::string& message)
{
    std::printf ("\nFAILED: %s\n", message.c_str());
    std::fflush (stdout);
    std::error_code ignored;
    std::filesystem::remove_all (temporaryHome, ignored);
    std::_Exit (1);
}

template <typename Window>
void waitUntilShown (const Window& window)
{
    if (! dispatchMessagesUntil ([&] { return queryXWindow (window.nativeWindowId()).viewable; }, 10000))
        fail ("a window did not appear on the display within 10 s");
}

struct Row
{
    int percent = 0;
    XWindowState editorWindow;
    double createMs = 0.0, editorOpenMs = 0.0, emptyOpenMs = 0.0;
    double editorIdle = 0.0, emptyIdle = 0.0, noWindowIdle = 0.0; // % of one core, the audio thread not counted
    double meterMoving = 0.0;                 // the editor open while the UNMUD meter moves, as editorIdle
    double audioCpu = 0.0;                    // the plug-in's processBlock, % of one core
};

// The CPU of every thread but the audio thread while the message loop idles
// for this long (% of one core), and the audio thread's time in processBlock
// per second of audio meanwhile.
void measureIdle (const SilenceFeeder& feeder, double seconds, double& idlePercent, double& audioPercent)
{
    dispatchMessagesFor (500); // let opening settle
    const int audioThread = feeder.systemThreadId();
    const double cpu0 = cpuSecondsExcept (audioThread), audio0 = feeder.processingCpuSeconds(), audioSec0 = feeder.audioSeconds();
    const double wall0 = nowMs();
    dispatchMessagesFor ((int) (seconds * 1000.0));
    const double wall = (nowMs() - wall0) * 0.001;
    idlePercent = 100.0 * (cpuSecondsExcept (audioThread) - cpu0) / wall;
    const double audioSeconds = feeder.audioSeconds() - audioSec0;
    audioPercent = audioSeconds > 0.0 ? 100.0 * (feeder.processingCpuSeconds() - audio0) / audioSeconds : 0.0;
}

// UNMUD on at its lowest threshold, or both back at their defaults.
void setUnmud (juce::AudioPluginInstance& plugin, bool on)
{
    for (const char* id : { "unmudOn", "unmudThresh" })
        if (auto* parameter = findParameter (plugin, id))
            parameter->setValueNotifyingHost (on ? (juce::String (id) == "unmudOn" ? 1.0f : 0.0f) : parameter->getDefaultValue());
}

Row measureScale (juce::AudioPluginInstance& plugin, SilenceFeeder& feeder, int percent, const Options& options)
{
    Row row;
    row.percent = percent;
    storeEditorSizePercent (percent);

    std::vector<double> create, editorOpen, emptyOpen;
    for (int i = 0; i < options.opens; ++i)
    {
        // Alternate, so both see the same state of the machine.
        const double t0 = nowMs();
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        if (editor == nullptr)
            fail ("the plug-in created no editor");
        const double t1 = nowMs();
        auto window = std::make_unique<EditorWindow> (std::move (editor), "tramlo");
        waitUntilShown (*window);
        create.push_back (t1 - t0);
        editorOpen.push_back (nowMs() - t0);
        row.editorWindow = queryXWindow (window->nativeWindowId());
        dispatchMessagesFor (100);
        window.reset();
        dispatchMessagesFor (100);

        const double e0 = nowMs();
        auto empty = std::make_unique<EmptyWindow> (row.editorWindow.width, row.editorWindow.height);
        waitUntilShown (*empty);
        emptyOpen.push_back (nowMs() - e0);
        dispatchMessagesFor (100);
        empty.reset();
        dispatchMessagesFor (100);
    }
    row.createMs = median (create);
    row.editorOpenMs = median (editorOpen);
    row.emptyOpenMs = median (emptyOpen);

    double audioWithEditor = 0.0, audioWithEmpty = 0.0;
    {
        auto window = std::make_unique<EditorWindow> (std::unique_ptr<juce::AudioProcessorEditor> (plugin.createEditorIfNeeded()), "tramlo");
        waitUntilShown (*window);
        measureIdle (feeder, options.idleSeconds, row.editorIdle, audioWithEditor);

        // A 90 Hz tone swelling and fading twice a second into UNMUD at its
        // lowest threshold keeps the meter moving.
        double audioWithMeter = 0.0;
        setUnmud (plugin, true);
        feeder.setTone (90.0, 0.9f, 2.0);
        measureIdle (feeder, options.idleSeconds, row.meterMoving, audioWithMeter);
        feeder.setTone (0.0, 0.0f);
        setUnmud (plugin, false);
    }
    dispatchMessagesFor (100);
    {
        EmptyWindow empty (row.editorWindow.width, row.editorWindow.height);
        waitUntilShown (empty);
        measureIdle (feeder, options.idleSeconds, row.emptyIdle, audioWithEmpty);
    }
    dispatchMessagesFor (100);
    double audioWithout = 0.0;
    measureIdle (feeder, options.idleSeconds, row.noWindowIdle, audioWithout);
    row.audioCpu = audioWithEditor;
    storeEditorSizePercent (100);
    return row;
}

std::string ratio (double a, double b, double floor)
{
    if (b < floor)
        return "n/a";
    char s[32];
    std::snprintf (s, sizeof s, "%.2f x", a / b);
    return s;
}

int run (const Options& options)
{
    auto loaded = loadVst3 (options.bundle, rate, block);
    auto& plugin = *loaded.instance;
    applyLayoutFor (plugin, 2);
    prepare (plugin, rate, block);
    SilenceFeeder feeder (plugin, rate, block);
    feeder.start();

    std::printf ("tramlo-editor-bench: %s %s from %s\n", loaded.description.name.toRawUTF8(), loaded.description.version.toRawUTF8(),
                 loaded.description.fileOrIdentifier.toRawUTF8());
    std::printf ("The editor in a top-level window on DISPLAY=%s (VST3 hosting as a host does), against an empty framework\n"
                 "window of the same size; silence fed at %.0f Hz in blocks of %d on an audio thread throughout.\n"
                 "open = creating the editor or window until the X server shows it (median of %d); idle CPU = the CPU of\n"
                 "every thread but the audio thread over %.1f s of idling with the editor or the empty window open, and\n"
                 "with no window at all (the X server's own work is not counted; without an editor the plug-in's\n"
                 "framework runs its own message thread, with one it rides the host's run loop); audio = processBlock's\n"
                 "CPU per second of audio while the editor idles; meter = the editor's idle CPU while a 90 Hz tone that\n"
                 "swells and fades twice a second keeps the UNMUD meter moving. %% of one core.\n\n",
                 std::getenv ("DISPLAY"), rate, block, options.opens, options.idleSeconds);

    std::vector<Row> rows;
    for (const int percent : { 100, 200 })
        rows.push_back (measureScale (plugin, feeder, percent, options));
    feeder.stop();
    plugin.releaseResources();
    if (! feeder.outputFinite())
        fail ("the plug-in's output held NaN or infinite samples");

    std::printf ("  scale  window        | create ms | open ms: editor   empty   ratio | idle CPU %%: editor   empty    ratio  (no window) | meter %% | audio CPU %%\n");
    std::printf ("  -----  ------------  | --------- | ------------------------------ | ------------------------------------------------ | ------- | -----------\n");
    for (const auto& r : rows)
    {
        char size[32];
        std::snprintf (size, sizeof size, "%d x %d", r.editorWindow.width, r.editorWindow.height);
        std::printf ("  %3d %%  %-12s  | %9.2f |        %7.2f %7.2f %7s |            %6.3f  %6.3f %8s     (%6.3f) | %7.3f | %10.3f\n",
                     r.percent, size, r.createMs, r.editorOpenMs, r.emptyOpenMs, ratio (r.editorOpenMs, r.emptyOpenMs, 0.01).c_str(),
                     r.editorIdle, r.emptyIdle, ratio (r.editorIdle, r.emptyIdle, 0.02).c_str(), r.noWindowIdle, r.meterMoving, r.audioCpu);
    }
    std::printf ("\n(ratios against the empty window measured in the same run; n/a where the baseline is below what the clocks resolve)\n");
    if (rows.size() == 2 && rows[1].editorWindow.width == rows[0].editorWindow.width)
        std::printf ("note: the editor did not grow at 200 %% (this build's editor keeps one size)\n");
    return 0;
}

Options parseOptions (int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--quick")
        {
            options.idleSeconds = 1.0;
            options.opens = 3;
        }
        else if (a == "--seconds" && i + 1 < argc)
            options.idleSeconds = std::max (0.2, std::atof (argv[++i]));
        else if (a == "--opens" && i + 1 < argc)
            options.opens = std::max (1, std::atoi (argv[++i]));
        else if (a == "-h" || a == "--help")
        {
            std::printf ("usage: tramlo-editor-bench [--quick] [--seconds S] [--opens N] [BUNDLE]\n");
            std::exit (0);
        }
        else if (! a.empty() && a[0] != '-')
            options.bundle = a;
        else
        {
            std::fprintf (stderr, "unknown option %s\n", a.c_str());
            std::exit (2);
        }
    }
    return options;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parseOptions (argc, argv);
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == 0)
    {
        std::printf ("tramlo-editor-bench: no X display (run it on a desktop, or under scripts/with-display.sh)\n");
        return 77;
    }

    // The editor keeps its size settings under HOME: give it a fresh one.
    char pattern[] = "/tmp/tramlo-editor-bench-XXXXXX";
    const char* home = ::mkdtemp (pattern);
    if (home == nullptr)
    {
        std::fprintf (stderr, "cannot create a temporary HOME\n");
        return 1;
    }
    ::setenv ("HOME", home, 1);
    temporaryHome = home;

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        try
        {
            // The benchmark measures; X errors on the plug-in's connection
            // are written down (the window tests end on them).
            watchXErrors (PluginXErrors::count);
            result = run (options);
        }
        catch (const HostError& e)
        {
            std::printf ("\nFAILED: %s\n", e.what());
            result = 1;
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
