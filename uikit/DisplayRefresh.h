// Keeps the framework's list of displays up to date while an editor is open.
#pragma once

namespace Kestrix::ui
{
// Rebuilds the framework's list of displays when the screen layout changed
// since the last call (a resolution change, a monitor plugged in or out). On
// Linux the framework reads the displays once and never again; this asks the
// X server for the root window's size and the RandR configuration times (two
// round trips that make the server probe no outputs) and rebuilds the list
// only when they differ from the last ones seen. Elsewhere the framework
// follows display changes itself and this does nothing. Message thread only.
void refreshDisplaysIfChanged();
} // namespace Kestrix::ui
