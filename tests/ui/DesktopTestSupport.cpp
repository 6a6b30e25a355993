#include <X11/Xlib.h>

#include <initializer_list>

namespace desktop
{
// The framework looks the window manager's atoms up without creating them;
// on a bare X server they are missing and the first desktop window fails.
bool windowManagerAtomsExist()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    bool all = true;
    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        all = all && XInternAtom (display, name, True) != None;
    XCloseDisplay (display);
    return all;
}
} // namespace desktop
