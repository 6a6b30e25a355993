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
// XErrorGuard::ensure() (from the editor, before its window goes into the
// host's) takes the errors of the framework's connection from then until the
// framework's shutdown, when the errors still on the way are read and taken
// first. The first call of the process puts the handler in front of whatever
// handler the process has and keeps this module loaded from then on: Xlib, or
// a handler put in front of ours later that hands errors on to it (as GTK's
// error traps do), may call it at any time, on any thread. The handler stays
// for the life of the process; the process's handler is never set or looked
// at again, so a handler another thread sets is never lost. A later session of
// the framework in the same module (the plug-in opened again) only changes
// which connection's errors are taken; between sessions none are.
//
// Every error of another connection goes, unchanged, to the handler found in
// place at that first call, exactly once. An error that comes back to the
// handler while it is handing that error on, on the same thread (a chain of
// handlers behind ours that leads back to ours), goes no further.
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
