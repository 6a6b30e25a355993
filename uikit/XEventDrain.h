// Hands the window system's already-read input events on to the framework.
#pragma once

#include <juce_events/juce_events.h>

namespace Kestrix::ui
{
// On Linux the framework dispatches X events when its display connection's
// file becomes readable: a host calls the plug-in for each file it watches
// only when poll() says so. But any request that waits for the X server's
// reply (a window property when a component asks whether it is showing, the
// pointer, the key map, the screen layout), made outside that dispatch, from
// a timer say, reads every event that has arrived meanwhile into the
// connection's queue. The file then has nothing left to read, and those
// events (a click, a key) wait unseen until the next one arrives: a call-out
// that does not open until the pointer moves, an Escape that does nothing.
//
// While one of these lives, a short timer looks at the queue (no request to
// the server) and runs the framework's dispatch when events wait in it.
// Elsewhere it does nothing. Message thread only.
class XEventDrain : private juce::Timer
{
public:
    static constexpr int intervalMs = 10;

    XEventDrain();
    ~XEventDrain() override;
    XEventDrain (const XEventDrain&) = delete;
    XEventDrain& operator= (const XEventDrain&) = delete;

    // Dispatches the events waiting in the display connection's queue, if
    // any; returns how many were waiting.
    static int dispatchWaitingEvents();

private:
    void timerCallback() override;
};
} // namespace Kestrix::ui
