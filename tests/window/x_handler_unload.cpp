// The plug-in's X error handler when the plug-in goes: the host's handler is
// in place again once the last instance has gone and the module is unloaded;
// and when the host put a handler of its own in front of the plug-in's
// meanwhile (one that hands errors on to the handler it found, as GTK's
// error traps do), the module stays loaded and that handler's errors still
// reach the host's.
//
// usage: tramlo_x_handler_unload restored|kept BUNDLE
// Exit status: 0 as described, 1 not, 77 no X display.
#include "EditorWindow.h"
#include "PluginHost.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace tramlo::host;

namespace
{
int seenByHost = 0;
XErrorHandler foundByTrap = nullptr;

int hostHandler (Display*, XErrorEvent*)
{
    ++seenByHost;
    return 0;
}

int trapInFront (Display* display, XErrorEvent* event) { return foundByTrap (display, event); }

bool moduleMapped()
{
    std::ifstream maps ("/proc/self/maps");
    for (std::string line; std::getline (maps, line);)
        if (line.find ("/tramlo.so") != std::string::npos)
            return true;
    return false;
}

// An error on a connection of the host's: a request on a window that has gone.
void hostError()
{
    auto* display = XOpenDisplay (nullptr);
    const auto gone = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow (display, gone);
    XMapWindow (display, gone);
    XSync (display, False);
    XCloseDisplay (display);
}

bool expect (bool condition, const char* what)
{
    std::printf ("%s: %s\n", condition ? "ok" : "FAILED", what);
    return condition;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "restored" && mode != "kept")
    {
        std::fprintf (stderr, "usage: tramlo_x_handler_unload restored|kept BUNDLE\n");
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

    XSetErrorHandler (hostHandler);
    {
        juce::ScopedJuceInitialiser_GUI framework;
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return 1;
        auto loaded = loadVst3 (argv[2], 48000.0, 512);
        auto window = std::make_unique<EditorWindow> (std::unique_ptr<juce::AudioProcessorEditor> (loaded.instance->createEditorIfNeeded()),
                                                      "tramlo");
        if (! dispatchMessagesUntil ([&] { return window->pluginWindowId() != 0; }, 20000))
            return 1;
        if (mode == "kept")
            foundByTrap = XSetErrorHandler (trapInFront);
        window.reset();
        loaded.instance.reset();
        // What the teardown posted is handled before the framework shuts down.
        auto handled = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([handled] { handled->store (true); });
        dispatchMessagesUntil ([&] { return handled->load(); }, 20000);
    }
    // The host's framework has shut down; the plug-in's has too.
    const bool mapped = moduleMapped();
    const auto inPlace = XSetErrorHandler (hostHandler);
    XSetErrorHandler (inPlace);
    hostError();

    bool ok = true;
    if (mode == "restored")
    {
        ok &= expect (! mapped, "the module is unloaded");
        ok &= expect (inPlace == &hostHandler, "the host's handler is in place again");
    }
    else
    {
        ok &= expect (mapped, "the module stays loaded");
        ok &= expect (inPlace == &trapInFront, "the host's trap is left in place");
    }
    ok &= expect (seenByHost == 1, "the host's handler gets the host's error");
    std::printf ("%s\n", ok ? "passed" : "failed");
    return ok ? 0 : 1;
}
