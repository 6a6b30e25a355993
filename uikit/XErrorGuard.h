// Keeps X errors of the plug-in's own display connection away from the host.
#pragma once

namespace Kestrix::ui
{
// In a plug-in the framework opens a display connection of its own but sets no
// X error handler (it does so only in a program of its own). Xlib has one
// handler for the whole process, so an error on the plug-in's connection goes
// to the host's handler, and a GTK host's handler ends the program. Such
// errors come from requests on windows that belong to other clients (the
// host's windows, the window manager's frames, a window that had the focus,
// the requestor of a selection, a drag target), which may be gone by the time
// the request reaches the server: the framework checks the answers and
// carries on, as it does in a program of its own, where its handler ignores
// every error.
//
// XErrorGuard::ensure() puts a handler in front of whatever handler the
// process has: it takes the errors of the plug-in's connection and hands
// every other error, unchanged, to the handler it found. It stays for as long
// as the framework keeps the connection open (it goes just before the
// connection closes, at the framework's shutdown, after the errors still on
// the way have been read). If by then another handler has been put in front
// of it, that one may have kept a pointer to it (as GTK's error traps do), so
// the module stays loaded instead of leaving that pointer dangling; the
// handler then passes every error on.
//
// With TRAMLO_LOG_X_ERRORS set in the environment, each error taken is
// written to standard error (its codes and the window, no request to the
// server).
//
// Message thread only; does nothing without an X display.
struct XErrorGuard
{
    static void ensure();

    // The errors taken from the plug-in's connection so far.
    static int errorsTaken() noexcept;
};
} // namespace Kestrix::ui
