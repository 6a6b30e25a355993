// The plug-in's X error handler over the life of the host's process. Once an
// editor has been open the module stays loaded and its handler stays in front
// of the host's: errors of the plug-in's connection are taken, every error of
// a connection of the host's reaches the host's handler exactly once, while an
// editor is open and after the plug-in has gone, whatever the host does:
//
//   closed       an editor opened and closed, the plug-in gone;
//   kept         the same with a handler of the host's put in front of the
//                plug-in's while the editor was open, one that hands errors
//                on to the handler it found (as GTK's error traps do);
//   reopened     the kept case, then the plug-in loaded again and a new
//                editor opened (a new session of the plug-in's framework in
//                the module that stayed loaded);
//   two-modules  two copies of the bundle in two folders (two modules, each
//                with a handler of its own): editor A, editor B, A closed and
//                opened again.
//
// An error that does not come back (handlers passing it round in a circle)
// ends the program with a failure after a minute rather than hanging it.
//
// usage: tramlo_x_handler_unload closed|kept|reopened|two-modules BUNDLE
// Exit status: 0 as described, 1 not, 77 no X display.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "EditorWindow.h"
#include "PluginHost.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include <fcntl.h>
#include <unistd.h>

using namespace tramlo::host;

namespace
{
// The connection hostError() errs on, the host framework's own connection
// (whose errors are the host's too) and what reached the host's handler.
Display* erring = nullptr;
Display* hostFramework = nullptr;
int hostErrorsSeen = 0;
int otherErrorsSeen = 0;
XErrorHandler foundByTrap = nullptr;

int hostHandler (Display* display, XErrorEvent*)
{
    if (display != nullptr && display == erring)
        ++hostErrorsSeen;
    else if (display == nullptr || display != hostFramework)
        ++otherErrorsSeen;
    return 0;
}

int trapInFront (Display* display, XErrorEvent* event) { return foundByTrap (display, event); }

// The folders of the plug-in's modules mapped into this process.
std::set<std::string> modulesMapped()
{
    std::set<std::string> found;
    std::ifstream maps ("/proc/self/maps");
    for (std::string line; std::getline (maps, line);)
        if (const auto at = line.find ("/tramlo.so"); at != std::string::npos)
            if (const auto start = line.find ('/'); start < at)
                found.insert (line.substr (start, at - start));
    return found;
}

void onAlarm (int)
{
    const char text[] = "FAILED: an X error did not come back within 60 s (the handlers pass it round)\n";
    [[maybe_unused]] const auto written = ::write (STDOUT_FILENO, text, sizeof (text) - 1);
    ::_exit (1);
}

// An error on a connection of the host's: a request on a window that has gone.
int hostErrorsMade = 0;
void hostError()
{
    auto* display = XOpenDisplay (nullptr);
    const auto gone = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow (display, gone);
    erring = display;
    ::alarm (60);
    XMapWindow (display, gone);
    XSync (display, False);
    ::alarm (0);
    erring = nullptr;
    XCloseDisplay (display);
    ++hostErrorsMade;
}

struct Editor
{
    LoadedPlugin loaded;
    std::unique_ptr<EditorWindow> window;
};

std::unique_ptr<Editor> openEditor (const std::string& bundle)
{
    auto editor = std::make_unique<Editor>();
    editor->loaded = loadVst3 (bundle, 48000.0, 512);
    editor->window = std::make_unique<EditorWindow> (std::unique_ptr<juce::AudioProcessorEditor> (editor->loaded.instance->createEditorIfNeeded()),
                                                     "tramlo");
    if (! dispatchMessagesUntil ([&] { return editor->window->pluginWindowId() != 0; }, 20000))
        throw HostError ("the editor's window did not show");
    return editor;
}

void close (std::unique_ptr<Editor>& editor)
{
    editor->window.reset();
    editor->loaded.instance.reset();
    editor.reset();
    // What the teardown posted is handled before anything goes on.
    auto handled = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([handled] { handled->store (true); });
    dispatchMessagesUntil ([&] { return handled->load(); }, 20000);
}

// Destroys the plug-in's window behind its back (as a host that destroys its
// own window first does): the plug-in's requests on it, at the latest when its
// editor goes, fail on the plug-in's connection.
int pluginErrorsMade = 0;
void pluginError (const Editor& editor)
{
    auto* display = XOpenDisplay (nullptr);
    XDestroyWindow (display, (Window) editor.window->pluginWindowId());
    XSync (display, False);
    XCloseDisplay (display);
    ++pluginErrorsMade;
}

// Standard error goes to a file while the plug-in writes the errors it takes
// there (TRAMLO_LOG_X_ERRORS); counted at the end.
struct TakenLog
{
    explicit TakenLog (const std::string& folder) : path (folder + "/stderr.txt")
    {
        ::setenv ("TRAMLO_LOG_X_ERRORS", "1", 1);
        std::fflush (stderr);
        saved = ::dup (STDERR_FILENO);
        const int file = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2 (file, STDERR_FILENO);
        ::close (file);
    }

    int count()
    {
        std::fflush (stderr);
        ::dup2 (saved, STDERR_FILENO);
        int taken = 0;
        std::ifstream text (path);
        for (std::string line; std::getline (text, line);)
            if (line.find ("on the plug-in's connection taken") != std::string::npos)
                ++taken;
        return taken;
    }

    const std::string path;
    int saved = -1;
};

bool expect (bool condition, const std::string& what)
{
    std::printf ("%s: %s\n", condition ? "ok" : "FAILED", what.c_str());
    std::fflush (stdout);
    return condition;
}

// One session of the host's framework.
struct HostSession
{
    HostSession()
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            throw HostError ("no display");
        hostFramework = juce::XWindowSystem::getInstance()->getDisplay();
    }
    ~HostSession() { hostFramework = nullptr; }

    juce::ScopedJuceInitialiser_GUI framework;
};
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "closed" && mode != "kept" && mode != "reopened" && mode != "two-modules")
    {
        std::fprintf (stderr, "usage: tramlo_x_handler_unload closed|kept|reopened|two-modules BUNDLE\n");
        return 2;
    }
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::printf ("SKIPPED: no X display\n");
        return 77;
    }
    char home[] = "/tmp/tramlo-x-handler-XXXXXX";
    if (::mkdtemp (home) == nullptr)
        return 1;
    ::setenv ("HOME", home, 1);
    std::signal (SIGALRM, onAlarm);

    std::string bundleA = argv[2], bundleB;
    if (mode == "two-modules")
    {
        namespace fs = std::filesystem;
        const fs::path original = fs::canonical (argv[2]);
        bundleA = (fs::path (home) / "a" / original.filename()).string();
        bundleB = (fs::path (home) / "b" / original.filename()).string();
        for (const auto& copy : { bundleA, bundleB })
        {
            fs::create_directories (copy);
            fs::copy (original, copy, fs::copy_options::recursive);
        }
    }

    TakenLog log (home);
    XSetErrorHandler (hostHandler);
    bool ok = true;
    try
    {
        {
            HostSession session;
            auto a = openEditor (bundleA);
            pluginError (*a);
            if (mode == "two-modules")
            {
                auto b = openEditor (bundleB);
                pluginError (*b);
                close (a);
                a = openEditor (bundleA);
                pluginError (*a);
                hostError();
                close (b);
            }
            if (mode != "closed" && mode != "two-modules")
                foundByTrap = XSetErrorHandler (trapInFront);
            hostError();
            close (a);
        }
        // The host's framework has shut down; the plug-in's has too.
        const auto inPlace = XSetErrorHandler (hostHandler);
        XSetErrorHandler (inPlace);
        hostError();
        if (mode == "reopened")
        {
            HostSession session;
            auto again = openEditor (bundleA);
            pluginError (*again);
            hostError();
            close (again);
        }
        hostError();

        const auto mapped = modulesMapped();
        const int taken = log.count();
        ok &= expect (mapped.size() == (mode == "two-modules" ? 2u : 1u), "the plug-in's modules stay loaded");
        if (mode == "closed" || mode == "two-modules")
            ok &= expect (inPlace != &hostHandler, "the plug-in's handler stays in front of the host's");
        else
            ok &= expect (inPlace == &trapInFront, "the host's trap is left in place");
        ok &= expect (hostErrorsSeen == hostErrorsMade,
                      std::to_string (hostErrorsSeen) + " of the host's " + std::to_string (hostErrorsMade)
                          + " errors reached the host's handler, each once");
        ok &= expect (otherErrorsSeen == 0, std::to_string (otherErrorsSeen) + " errors of the plug-in's connections reached the host's handler");
        ok &= expect (taken >= pluginErrorsMade, std::to_string (taken) + " errors taken on the plug-in's connections, where "
                                                     + std::to_string (pluginErrorsMade) + " windows were destroyed under it");
    }
    catch (const std::exception& problem)
    {
        log.count();
        ok = expect (false, problem.what());
    }
    std::printf ("%s\n", ok ? "passed" : "failed");
    return ok ? 0 : 1;
}
