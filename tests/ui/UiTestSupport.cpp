// Helpers for the X11 desktop tests: checking that the window manager's atoms exist, asking the
// server on a separate connection whether a window is viewable, and waiting until a shown window
// has no events left waiting.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "UiTestSupport.h"
#include "uikit/XEventDrain.h"

#include "../unit/MessageLoop.h"

#include <X11/Xlib.h>

#include <mutex>
#include <poll.h>

namespace uitest
{
bool desktopWindowsWork()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    bool allThere = true;
    // With True the atoms are only looked up, so a missing one gives None and is not created.
    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        allThere = allThere && XInternAtom (display, name, True) != None;
    XCloseDisplay (display);
    return allThere;
}

bool isViewable (juce::ComponentPeer& peer)
{
    // One connection for the whole process, opened on the first call; the mutex keeps concurrent
    // calls off it.
    static auto* display = XOpenDisplay (nullptr);
    static std::mutex lock;
    if (display == nullptr)
        return false;
    const std::lock_guard<std::mutex> guard (lock);
    XWindowAttributes attributes {};
    return XGetWindowAttributes (display, (::Window) (juce::pointer_sized_uint) peer.getNativeHandle(), &attributes) != 0
           && attributes.map_state == IsViewable;
}

bool settledOnScreen (juce::Component& component)
{
    auto* peer = component.getPeer();
    // Wait for the map first; the round trip after it makes the server send everything the showing
    // caused.
    if (peer == nullptr || ! testing_support::pumpMessagesUntil ([peer] { return isViewable (*peer); }))
        return false;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        XSync (display, False);
    }
    // Settled only when a drain pass dispatched nothing, Xlib's queue is empty and the socket has
    // nothing to read.
    return testing_support::pumpMessagesUntil ([display]
    {
        if (Kestrix::ui::XEventDrain::dispatchWaitingEvents() != 0)
            return false;
        juce::XWindowSystemUtilities::ScopedXLock lock;
        pollfd entry { ConnectionNumber (display), POLLIN, 0 };
        return XEventsQueued (display, QueuedAlready) == 0 && poll (&entry, 1, 0) == 0;
    });
}
} // namespace uitest
