#if defined(__linux__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "XEventDrain.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 // The framework's own hook for running the callback it registered for a
 // file (the one its plug-in wrappers call when a host reports the file
 // readable); not part of its public headers.
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace Kestrix::ui
{
XEventDrain::XEventDrain()
{
#if JUCE_LINUX || JUCE_BSD
    startTimer (intervalMs);
#endif
}

XEventDrain::~XEventDrain()
{
    stopTimer();
}

void XEventDrain::timerCallback()
{
    dispatchWaitingEvents();
}

int XEventDrain::dispatchWaitingEvents()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return 0;

    int waiting = 0;
    int file = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // QueuedAlready: only what the connection holds, without reading or
        // flushing anything.
        waiting = juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
        file = juce::X11Symbols::getInstance()->xConnectionNumber (display);
    }
    // The framework's callback takes events until the queue and the file are
    // empty.
    if (waiting > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (file);
    return waiting;
#else
    return 0;
#endif
}
} // namespace Kestrix::ui
