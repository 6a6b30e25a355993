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
// The connection whose errors are taken (null between the framework's
// sessions), the handler found in place when ours was put in front of it, and
// the count. Atomics: Xlib calls the handler on whichever thread read the
// error, without its lock.
std::atomic<Display*> ownDisplay { nullptr };
std::atomic<XErrorHandler> previousHandler { nullptr };
std::atomic<int> taken { 0 };
std::atomic<bool> logErrors { false };
bool handlerInFront = false; // message thread

// Set while this thread hands an error on: a handler behind ours that leads
// back to ours hands the error back here, and it goes no further.
thread_local bool handingOn = false;

int takeOwnErrors (Display* display, XErrorEvent* event)
{
    if (display != nullptr && display == ownDisplay.load())
    {
        ++taken;
        if (logErrors.load())
            std::fprintf (stderr, "tramlo: X error %d (request %d.%d, resource 0x%lx) on the plug-in's connection taken\n",
                          (int) event->error_code, (int) event->request_code, (int) event->minor_code,
                          (unsigned long) event->resourceid);
        return 0;
    }
    auto* previous = previousHandler.load();
    if (previous == nullptr || handingOn)
        return 0;
    handingOn = true;
    const int result = previous (display, event);
    handingOn = false;
    return result;
}

// Keeps this module loaded for the rest of the process: once our handler is
// in place, Xlib (or a handler put in front of ours that hands errors on to
// it) may call it at any later time, on any thread.
void stayLoaded()
{
    Dl_info info {};
    if (::dladdr (reinterpret_cast<void*> (&takeOwnErrors), &info) != 0 && info.dli_fname != nullptr)
        ::dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Puts our handler in front of the process's, once for the life of the
// process. Afterwards only the connection whose errors it takes changes.
void putHandlerInFront()
{
    if (handlerInFront)
        return;
    handlerInFront = true;
    stayLoaded();
    // XSetErrorHandler never returns null (it returns Xlib's default handler
    // when none was set); never ours, which goes in front once.
    auto* found = XSetErrorHandler (&takeOwnErrors);
    if (found != &takeOwnErrors)
        previousHandler.store (found);
}

// One session of the framework: its connection's errors are taken from when
// the first editor needs it until the framework's shutdown.
class Session : public juce::DeletedAtShutdown
{
public:
    explicit Session (Display* displayToGuard) : display (displayToGuard)
    {
        logErrors.store (std::getenv ("TRAMLO_LOG_X_ERRORS") != nullptr);
        ownDisplay.store (display);
        putHandlerInFront();
    }

    ~Session() override
    {
        // The framework closes the connection right after this (it was there
        // first, so it goes last); errors of requests already sent are read
        // here, while they are still taken.
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            XSync (display, False);
        }
        ownDisplay.store (nullptr);
        instance = nullptr;
    }

    Display* const display;
    static inline Session* instance = nullptr;
};
} // namespace

void XErrorGuard::ensure()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (Session::instance != nullptr)
        return;
    // The window system first: it is then older than the session, and the
    // framework's shutdown deletes the session before it closes the connection.
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    Session::instance = new Session (display);
}

int XErrorGuard::errorsTaken() noexcept { return taken.load(); }
#else
void XErrorGuard::ensure() {}
int XErrorGuard::errorsTaken() noexcept { return 0; }
#endif
} // namespace Kestrix::ui
