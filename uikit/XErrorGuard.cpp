#if defined(__linux__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "XErrorGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <atomic>
 #include <cstdio>
 #include <cstdlib>

 #include <dlfcn.h>
#endif

namespace Kestrix::ui
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// The connection whose errors are taken (null once the guard has gone), the
// handler found in place when the guard came, and the count. Atomics: Xlib
// calls the handler on whichever thread read the error.
std::atomic<Display*> ownDisplay { nullptr };
std::atomic<XErrorHandler> previousHandler { nullptr };
std::atomic<int> taken { 0 };
std::atomic<bool> pinned { false };
bool logErrors = false;

int takeOwnErrors (Display* display, XErrorEvent* event)
{
    if (display != nullptr && display == ownDisplay.load())
    {
        ++taken;
        if (logErrors)
            std::fprintf (stderr, "tramlo: X error %d (request %d.%d, resource 0x%lx) on the plug-in's connection taken\n",
                          (int) event->error_code, (int) event->request_code, (int) event->minor_code,
                          (unsigned long) event->resourceid);
        return 0;
    }
    // XSetErrorHandler never returns null (it returns Xlib's default handler
    // when none was set).
    if (auto* previous = previousHandler.load())
        return previous (display, event);
    return 0;
}

// Keeps this module loaded for the rest of the process: a handler put in
// front of ours may hand errors on to it, or put it back, at any later time.
void stayLoaded()
{
    if (pinned.exchange (true))
        return;
    Dl_info info {};
    if (::dladdr (reinterpret_cast<void*> (&takeOwnErrors), &info) != 0 && info.dli_fname != nullptr)
        ::dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Puts the handler that was there before back if ours is the one in place,
// and says so; otherwise leaves the one in place alone. (Xlib only tells
// which handler is in place by replacing it.)
bool putPreviousBack()
{
    ownDisplay.store (nullptr);
    auto* current = XSetErrorHandler (previousHandler.load());
    if (current == &takeOwnErrors)
        return true;
    XSetErrorHandler (current);
    return false;
}

class Installed : public juce::DeletedAtShutdown
{
public:
    explicit Installed (Display* displayToGuard) : display (displayToGuard)
    {
        logErrors = std::getenv ("TRAMLO_LOG_X_ERRORS") != nullptr;
        ownDisplay.store (display);
        auto* found = XSetErrorHandler (&takeOwnErrors);
        // Found in place: ours, left there by an earlier session of this
        // module (kept loaded, see stayLoaded); its handler before stays the
        // one to hand errors to.
        if (found != &takeOwnErrors)
            previousHandler.store (found);
    }

    ~Installed() override
    {
        // The framework closes the connection right after this (it was there
        // first, so it goes last); errors of requests already sent are read
        // here, while they are still taken.
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            XSync (display, False);
        }
        if (! putPreviousBack())
            stayLoaded();
        instance = nullptr;
    }

    Display* const display;
    static inline Installed* instance = nullptr;
};

// A module unloaded without the framework's shutdown (a host that skips the
// module's exit call): the handler before goes back if ours is still in
// place (one put in front of ours cannot be helped then).
struct AtUnload
{
    ~AtUnload()
    {
        if (ownDisplay.load() != nullptr)
            putPreviousBack();
    }
} atUnload;
} // namespace

void XErrorGuard::ensure()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (Installed::instance != nullptr)
        return;
    // The window system first: it is then older than the guard, and the
    // framework's shutdown deletes the guard before it closes the connection.
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    Installed::instance = new Installed (display);
}

int XErrorGuard::errorsTaken() noexcept { return taken.load(); }
#else
void XErrorGuard::ensure() {}
int XErrorGuard::errorsTaken() noexcept { return 0; }
#endif
} // namespace Kestrix::ui
