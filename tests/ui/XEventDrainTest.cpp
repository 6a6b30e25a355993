// A click the display connection read ahead, while it waited for the reply to
// a request made outside its event dispatch, reaches the component although
// the connection's file has nothing left to read.
#include <gtest/gtest.h> // before the X headers and their macros

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "DesktopTestSupport.h"
#include "uikit/XEventDrain.h"
#include "../unit/MessageLoop.h"

#include <poll.h>

namespace
{
struct Clickable : juce::Component
{
    int presses = 0;
    int releases = 0;
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    void mouseUp (const juce::MouseEvent&) override { ++releases; }
};

bool readable (int file)
{
    pollfd entry { file, POLLIN, 0 };
    return poll (&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

struct DisplayConnection
{
    ::Display* display = juce::XWindowSystem::getInstance()->getDisplay();

    int queued() const
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        return XEventsQueued (display, QueuedAlready);
    }

    int file() const { return ConnectionNumber (display); }

    // A press and a release of the first button at a point of the window,
    // through the server; then a request whose reply the connection waits
    // for, as the framework's own does when a component asks whether its
    // window is minimised. The two events arrive before the reply and are
    // read with it.
    void clickReadAhead (::Window window, int x, int y) const
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        for (const int type : { ButtonPress, ButtonRelease })
        {
            XEvent event {};
            event.xbutton.type = type;
            event.xbutton.display = display;
            event.xbutton.window = window;
            event.xbutton.root = DefaultRootWindow (display);
            event.xbutton.x = x;
            event.xbutton.y = y;
            event.xbutton.button = Button1;
            event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            event.xbutton.same_screen = True;
            event.xbutton.time = CurrentTime;
            XSendEvent (display, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        }
        XSync (display, False);
    }
};
} // namespace

TEST (XEventDrain, AClickReadAheadOutsideTheEventDispatchReachesTheComponent)
{
    TRAMLO_REQUIRE_DESKTOP();
    Clickable target;
    target.setSize (120, 80);
    desktop::Window window (target);
    ASSERT_TRUE (uitest::settledOnScreen (target));
    const DisplayConnection connection;
    ASSERT_NE (connection.display, nullptr);
    connection.clickReadAhead ((::Window) target.getPeer()->getNativeHandle(), 20, 20);

    // The click waits in the queue with nothing to read on the file: a loop
    // (or host) that dispatches when the file is readable does not see it.
    ASSERT_GE (connection.queued(), 2);
    ASSERT_FALSE (readable (connection.file()));

    const Kestrix::ui::XEventDrain drain;
    EXPECT_TRUE (testing_support::pumpMessagesUntil ([&] { return target.releases > 0; }));
    EXPECT_EQ (target.presses, 1);
    EXPECT_EQ (target.releases, 1);
    EXPECT_EQ (connection.queued(), 0);
}

TEST (XEventDrain, DispatchesNothingWhenTheQueueIsEmpty)
{
    TRAMLO_REQUIRE_DESKTOP();
    Clickable target;
    target.setSize (120, 80);
    desktop::Window window (target);
    ASSERT_TRUE (uitest::settledOnScreen (target));

    EXPECT_EQ (Kestrix::ui::XEventDrain::dispatchWaitingEvents(), 0);
    EXPECT_EQ (target.presses, 0);
}
