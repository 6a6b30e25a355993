// The plug-in's X error handler takes the errors of the framework's display
// connection and hands every other one, unchanged, to the handler that was in
// place before it.
#include <gtest/gtest.h> // before the X headers and their macros

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "DesktopTestSupport.h"
#include "uikit/XErrorGuard.h"

#include <vector>

// Xlib's own handler, in place while nobody has set one (it ends the
// program); exported by libX11.
extern "C" int _XDefaultError (Display*, XErrorEvent*);

namespace
{
struct SeenError
{
    Display* display;
    int request;
};
std::vector<SeenError> seen;

int record (Display* display, XErrorEvent* event)
{
    seen.push_back ({ display, (int) event->request_code });
    return 0;
}

// Asks about a window this connection made and destroyed (as another client's
// window that has just gone): BadWindow, read before this returns.
void askAboutAWindowThatIsGone (Display* display)
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto gone = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow (display, gone);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, gone, &root, &parent, &children, &count) != 0 && children != nullptr)
        XFree (children);
    XSync (display, False);
}
} // namespace

TEST (XErrorGuard, TakesTheFrameworksConnectionsErrorsAndHandsEveryOtherToTheHandlerBefore)
{
    TRAMLO_REQUIRE_DESKTOP();
    auto* framework = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (framework, nullptr);

    // The host's handler, then the plug-in's in front of it.
    const auto before = XSetErrorHandler (record);
    if (before != &_XDefaultError)
    {
        XSetErrorHandler (before);
        GTEST_SKIP() << "an earlier test of this process set an X error handler (CTest runs each test alone)";
    }
    Kestrix::ui::XErrorGuard::ensure();
    const auto inFront = XSetErrorHandler (record);
    ASSERT_NE (inFront, &record) << "no handler was put in front of the host's";
    XSetErrorHandler (inFront);

    const int takenBefore = Kestrix::ui::XErrorGuard::errorsTaken();
    askAboutAWindowThatIsGone (framework);
    EXPECT_EQ (Kestrix::ui::XErrorGuard::errorsTaken(), takenBefore + 1);
    EXPECT_TRUE (seen.empty()) << "an error of the framework's connection reached the handler before";

    auto* other = XOpenDisplay (nullptr);
    ASSERT_NE (other, nullptr);
    askAboutAWindowThatIsGone (other);
    ASSERT_EQ (seen.size(), 1u) << "an error of another connection did not reach the handler before";
    EXPECT_EQ (seen[0].display, other);
    EXPECT_EQ (seen[0].request, 15) << "XQueryTree";
    EXPECT_EQ (Kestrix::ui::XErrorGuard::errorsTaken(), takenBefore + 1);
    XCloseDisplay (other);
}

namespace
{
// The handler before the plug-in's, made to lead back to the one in front of
// it (as a chain of handlers that hand errors on does when one of them sits
// both in front of the plug-in's and behind it). It hands each error back a
// few times at most, so a loop shows as a count instead of a hang.
XErrorHandler inFrontOfIt = nullptr;
int reached = 0;

int handBack (Display* display, XErrorEvent* event)
{
    if (++reached < 4 && inFrontOfIt != nullptr)
        return inFrontOfIt (display, event);
    return 0;
}
} // namespace

TEST (XErrorGuard, AnErrorHandedBackToItWhileItHandsItOnGoesNoFurther)
{
    TRAMLO_REQUIRE_DESKTOP();
    ASSERT_NE (juce::XWindowSystem::getInstance()->getDisplay(), nullptr);
    const auto before = XSetErrorHandler (handBack);
    if (before != &_XDefaultError)
    {
        XSetErrorHandler (before);
        GTEST_SKIP() << "an earlier test of this process set an X error handler (CTest runs each test alone)";
    }
    Kestrix::ui::XErrorGuard::ensure();
    inFrontOfIt = XSetErrorHandler (handBack);
    XSetErrorHandler (inFrontOfIt);
    ASSERT_NE (inFrontOfIt, &handBack);

    auto* other = XOpenDisplay (nullptr);
    ASSERT_NE (other, nullptr);
    askAboutAWindowThatIsGone (other);
    EXPECT_EQ (reached, 1) << "the error went round";
    XCloseDisplay (other);
}
