#include "UiTestSupport.h"

#include <X11/Xlib.h>

namespace uitest
{
bool desktopWindowsWork()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    bool allThere = true;
    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        allThere = allThere && XInternAtom (display, name, True) != None;
    XCloseDisplay (display);
    return allThere;
}
} // namespace uitest
